/*
 * Finds an instance's worlds by listing "saves" and keeping the names that have a "level.dat" and
 * are no restore's folder. Each one found is read for its icon, write time and datapack count, and
 * the list is then sorted by that time. What can't be read turns into an empty or zero field, so
 * one damaged world doesn't fail the listing.
 */
#include "worlds/worlds.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "base/digest.hpp"
#include "base/path_checks.hpp"
#include "base/regular_file.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngStart = "\x89PNG";

std::string icon_of(const fs::path& world) {
  auto bytes = read_regular_file(world / "icon.png", kMaxIconBytes);
  if (!bytes || !bytes->starts_with(kPngStart)) return {};
  return "data:image/png;base64," + encode_base64(as_bytes(*bytes));
}

}  // namespace

std::uint64_t modified_seconds(const fs::path& file) {
  // A negative time would wrap to a huge number in the cast and sort the world first, hence the 0.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec);
}

std::optional<std::vector<std::string>> list_names(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool is_restore_folder(std::string_view name) {
  // The name must be longer than the suffix: "w.restoring" matches, ".restoring" alone doesn't.
  return name.size() > kRestoringSuffix.size() && name.ends_with(kRestoringSuffix);
}

bool has_level(const fs::path& world) {
  struct stat level {};
  return ::stat((world / "level.dat").c_str(), &level) == 0;
}

Result<std::vector<WorldEntry>> scan_worlds(std::string_view instance) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  std::vector<WorldEntry> worlds;
  auto names = list_names(*game / "saves");
  if (!names) return worlds;
  for (const auto& name : *names) {
    fs::path world = *game / "saves" / name;
    // A plain file in "saves" drops out here as well, since no "level.dat" can be found below it.
    if (is_restore_folder(name) || !has_level(world)) continue;
    auto packs = list_names(world / "datapacks");
    worlds.push_back({utf8_lossy(name), icon_of(world), modified_seconds(world / "level.dat"),
                      packs ? packs->size() : 0});
  }
  // Stable, so worlds written in the same second keep the order of the listing; a time of 0 goes
  // last.
  std::stable_sort(worlds.begin(), worlds.end(), [](const WorldEntry& a, const WorldEntry& b) {
    return a.modified > b.modified;
  });
  return worlds;
}

ordered_json world_entry_to_json(const std::vector<WorldEntry>& worlds) {
  return write_value(worlds);
}

Result<fs::path> world_dir(std::string_view instance, std::string_view world) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  auto name = check_file_name(world);
  if (!name) return std::unexpected(name.error());
  return *game / "saves" / *name;
}

}  // namespace cv::worlds
