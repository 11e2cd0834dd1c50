#pragma once
// The worlds of an instance: the folders of its game directory's "saves"
// that hold a "level.dat", newest first. Blocking file reads; no locks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/json_records.hpp"

namespace cv::worlds {

struct WorldEntry {
  std::string id;            // the folder name under "saves"
  std::string icon;          // data URL of "icon.png", or empty
  std::uint64_t modified = 0;  // "level.dat" last written, Unix seconds
  std::uint64_t packs = 0;   // entries of "datapacks"
};

// Failure: game_dir's. A missing or unlistable "saves" gives no worlds.
Result<std::vector<WorldEntry>> scan_worlds(std::string_view instance);

ordered_json world_entry_to_json(const std::vector<WorldEntry>& worlds);

}  // namespace cv::worlds

CV_RECORD(cv::worlds::WorldEntry, id, icon, modified, packs)
