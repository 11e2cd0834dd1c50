#pragma once
// Keeping an instance made from a catalogue modpack up to date: whether the
// pack has a newer version than "pack.json" names, and moving the instance
// to the newest one. Blocks the calling task (catalogue requests, downloads;
// the world backup on the blocking pool, awaited). pack_update holds the
// instance's preparation mark for its whole run, so no launch starts on
// half-replaced files.
#include <string>
#include <utility>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::packs {

struct PackStatus {
  bool linked = false;
  std::string name;
  std::string current;
  std::string latest;
  bool newer = false;
};

struct PackVersions {
  json newest;  // the first full release, else the first version
  json list;    // every version, in the catalogue's order
};

// Failures: check_project_id's, modrinth_get's, "This modpack has no
// versions any more."
Result<PackVersions> modpack_versions(std::string_view project);

// Unlinked instances answer without any request.
// Failures: instance_dir's, modpack_versions's.
Result<PackStatus> pack_status(std::string_view instance_id);

// Failures: "Close Minecraft before updating the modpack.", "This instance
// is already getting ready.", "This instance isn't linked to a modpack.",
// modpack_versions's, "That version has no file.", "Refused the file name
// {}.", download_file's, the index's, "This modpack version doesn't say which
// Minecraft version it's for.", the instance record's, install_pack_files's.
Result<ordered_json> pack_update(std::string_view instance_id);

}  // namespace cv::packs

CV_RECORD(cv::packs::PackStatus, linked, name, current, latest, newer)
