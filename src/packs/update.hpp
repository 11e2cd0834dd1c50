#pragma once
// Keeping an instance made from a catalogue modpack up to date: whether the
// pack has a newer version than "pack.json" names, and moving the instance
// to the newest one. Blocks the calling task (catalogue requests, downloads;
// the world backup on the blocking pool, awaited). pack_update holds the
// instance's preparation mark for its whole run, so no launch starts on
// half-replaced files, and while it may write the new version's files it
// keeps their folders noted for the start after a kill (note_update_folders).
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

}  // namespace cv::packs

CV_RECORD(cv::packs::PackStatus, linked, name, current, latest, newer)
