#pragma once
// Moving an instance to another Minecraft version: a new instance on the
// target with the old one's loader (at its newest build there) and memory,
// the game folder copied without its mods, the ready mods installed anew,
// the unknown ones copied in switched off and the missing ones put on the
// waiting list. The old instance is only read. Blocks its task (the copy on
// the blocking pool); holds the old instance's preparation mark from the
// running check until the copy ends, so no game of it writes under the copy.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::moving {

struct MoveResult {
  mc::Instance instance;
  std::vector<std::string> failed;  // titles of ready mods whose install failed
  std::uint64_t waiting = 0;
};

// "{old name up to its first " (", at most 36 characters} ({target})".
std::string moved_name(std::string_view old_name, std::string_view target);

// Command move_instance. Failures: load_instance's, "The dev client runs its
// own project; it can't be moved.", "This instance is already getting
// ready.", "Close Minecraft first, so the worlds are copied whole.",
// check_name's, mods_for_target's, loader_versions's, "{Loader} has no build
// for Minecraft {target} yet.", new_instance_from_folder's (a failed copy
// takes the new instance to the Trash), game_dir's, instance_dir's,
// write_waiting's, load_instance's.
Result<MoveResult> move_instance(std::string instance, std::string target);

}  // namespace cv::moving

CV_RECORD(cv::moving::MoveResult, instance, failed, waiting)
