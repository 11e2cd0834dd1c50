#pragma once
// The worlds of an instance: the folders of its game directory's "saves"
// that hold a "level.dat", newest first, a restore's own folder never among
// them. Blocking file reads; no locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::worlds {

struct WorldEntry {
  std::string id;            // the folder name under "saves"
  std::string icon;          // data URL of "icon.png", or empty
  std::uint64_t modified = 0;  // "level.dat" last written, Unix seconds
  std::uint64_t packs = 0;   // entries of "datapacks"
};

// An icon larger than this is not read: the listing sends every icon whole.
inline constexpr std::uint64_t kMaxIconBytes = 1u << 20;

// What a restore unpacks into beside the world: "<world>.restoring".
inline constexpr std::string_view kRestoringSuffix = ".restoring";

// The note of the restores under way that a restore puts in the saves folder
// before it unpacks, removed once the old world is gone (older builds put an
// empty one in the old world's folder). Ours, not the player's: no backup, export or copy
// takes it along and no restore puts it back.
inline constexpr std::string_view kSetAsideMark = ".corvane-set-aside";

// The name is a restore's folder, never a world to offer. Pure.
bool is_restore_folder(std::string_view name);

// Failure: game_dir's. A missing or unlistable "saves" gives no worlds.
Result<std::vector<WorldEntry>> scan_worlds(std::string_view instance);

ordered_json world_entry_to_json(const std::vector<WorldEntry>& worlds);

// The world's folder under "saves"; not tested for existence.
// Failure: game_dir's, then "Refused the file name {}."
Result<std::filesystem::path> world_dir(std::string_view instance, std::string_view world);

// "level.dat" in the folder can be stat'ed (links followed): the folder is a world.
bool has_level(const std::filesystem::path& world);

// Whole seconds of the file's last write (links followed); 0 when unreadable
// or before 1970.
std::uint64_t modified_seconds(const std::filesystem::path& file);

// The names a listing yields, in its order, whatever they name; none when
// the folder cannot be listed.
std::optional<std::vector<std::string>> list_names(const std::filesystem::path& folder);

}  // namespace cv::worlds

CV_RECORD(cv::worlds::WorldEntry, id, icon, modified, packs)
