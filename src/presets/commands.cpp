/*
 * Lists, adds and deletes saved looks, kept in one JSON file with a separate PNG for each preset
 * that has a skin. Each command reads the list afresh, and changes are made in memory and written
 * back whole through write_presets. A save writes the picture before the list that names it, so a
 * failed picture leaves the list as it was.
 */
#include "presets/commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/clock.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/path_checks.hpp"
#include "online/shared_folder.hpp"
#include "presets/presets.hpp"

namespace cv::presets {
namespace {

namespace fs = std::filesystem;

Result<> write_presets(const std::vector<Preset>& list) {
  if (auto made = online::make_shared_folder(); !made) return made;
  return write_json_file(presets_path(), write_value(list));
}

// The only picture a delete removes: the one a save of this id wrote.
std::optional<fs::path> own_picture(const Preset& preset) {
  // The id comes from the file and could hold a path separator, so it must pass as a plain file
  // name before it becomes part of a path to delete.
  if (!check_file_name(preset.id + ".png")) return std::nullopt;
  if (preset.skin != "preset-skins/" + preset.id + ".png") return std::nullopt;
  return shared_dir() / "preset-skins" / (preset.id + ".png");
}

// A list file that is there but doesn't read may hold presets the player
// wants back; a save would otherwise write over it.
Result<> keep_unreadable_list() {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a file that is there.
  if (!fs::exists(fs::symlink_status(presets_path(), ec))) return {};
  auto value = read_json_file(presets_path());
  if (value && read_value<std::vector<Preset>>(*value)) return {};
  return move_aside_unreadable(presets_path());
}

}  // namespace

Result<ordered_json> presets_list() {
  ordered_json out = ordered_json::array();
  for (const auto& preset : read_presets()) out.push_back(preset_view(preset));
  return out;
}

Result<ordered_json> preset_save(std::string name, std::string skin, std::string variant,
                                 Look look) {
  auto list = read_presets();
  if (list.size() >= kMostPresets)
    return fail("You have " + std::to_string(kMostPresets) + " presets. Delete one to make room.");
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // A clock set before 1970 would give a minus sign, so the number is held at 0 or more. The list
  // size is taken before the preset is added, which makes the third unnamed preset "Preset 3".
  Preset preset{.id = "p" + std::to_string(std::max<std::int64_t>(nanoseconds, 0)),
                .name = preset_name(name, list.size())};
  // Two layers: an error refuses the save, while an empty optional means a preset without a skin,
  // whose path stays empty.
  auto png = preset_skin(skin);
  if (!png) return std::unexpected(png.error());
  if (*png) {
    if (auto made = online::make_shared_folder(); !made) return std::unexpected(made.error());
    preset.skin = "preset-skins/" + preset.id + ".png";
    if (auto written = write_file_atomically(shared_dir() / preset.skin, **png); !written)
      return std::unexpected(written.error());
  }
  preset.variant = variant == "slim" ? "slim" : "classic";
  preset.created = unix_seconds();
  preset.cape = std::move(look.cape);
  preset.wings = std::move(look.wings);
  preset.head = std::move(look.head);
  list.push_back(preset);
  // Must come before write_presets, which replaces the file. For an unreadable file read_presets
  // gave an empty list, so the list now holds only the new preset.
  if (auto kept = keep_unreadable_list(); !kept) return std::unexpected(kept.error());
  if (auto written = write_presets(list); !written) return std::unexpected(written.error());
  return preset_view(preset);
}

Result<> preset_delete(std::string id) {
  auto list = read_presets();
  auto found = std::find_if(list.begin(), list.end(), [&](const Preset& p) { return p.id == id; });
  // Returns before any write, so an unreadable list file, which reads as empty, is left untouched.
  if (found == list.end()) return {};
  // Worked out before the erase, which invalidates found.
  auto picture = own_picture(*found);
  list.erase(found);
  if (picture) ::unlink(picture->c_str());  // a failure to delete is no failure of the command
  return write_presets(list);
}

}  // namespace cv::presets
