#pragma once
// Which of an instance's mods can come along to another Minecraft version:
// ready (the catalogue has a version for the target), missing (a known
// project without one yet) and unknown (nobody can tell). Blocks its task:
// the file scan on the blocking pool, then the catalogue requests one after
// the other. Takes the ledger's lock only to save entries an identification
// added.
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::moving {

struct MoveMod {
  std::string file;  // as on disk, ".disabled" kept
  std::string title;
  std::string icon;
  std::string source;
  std::string project;
  std::string version;  // for the target; ready mods only
};

struct MoveLists {
  std::vector<MoveMod> ready;
  std::vector<MoveMod> missing;
  std::vector<MoveMod> unknown;
};

struct MoveCheck {
  std::string target;
  std::vector<MoveMod> ready;
  std::vector<MoveMod> missing;
  std::vector<MoveMod> unknown;
};

// Each list sorted by lower-cased title, ties in scan order; the client mod
// (ledger source "corvane") in none. Failures: game_dir's,
// identify_instance_content's, modrinth_post's.
Result<MoveLists> mods_for_target(const mc::Instance& instance, const std::string& target);

// Command move_check. Failures: load_instance's, "The dev client runs its own
// project; it can't be moved.", "{name} is already on Minecraft {target}.",
// check_name's, mods_for_target's.
Result<MoveCheck> move_check(std::string instance, std::string target);

}  // namespace cv::moving

CV_RECORD(cv::moving::MoveMod, file, title, icon, source, project, version)
CV_RECORD(cv::moving::MoveCheck, target, ready, missing, unknown)
