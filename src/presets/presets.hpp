#pragma once
// Look presets: a saved skin with the cosmetics worn with it, kept on this
// PC in "presets.json" of the folder shared with the in-game client mod
// (which reads it, and the pictures under "preset-skins", but never writes
// them). Blocking (file); no lock: each change reads the list, changes it and
// renames a complete file into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/records.hpp"
#include "base/result.hpp"

namespace cv::presets {

// One preset as the file holds it; cape, wings and head are its Look, inline.
struct Preset {
  std::string id;       // "p" and the nanoseconds since 1970 at the save
  std::string name;     // at most 32 characters
  std::string variant;  // "slim" or "classic"
  std::string skin;     // "preset-skins/{id}.png" under the shared folder; "" without one
  std::optional<std::string> cape;
  std::optional<std::string> wings;
  std::optional<std::string> head;
  std::uint64_t created = 0;  // unix seconds
};

// Saving is refused once the list holds this many.
inline constexpr std::size_t kMostPresets = 24;

std::filesystem::path presets_path();  // shared_dir()/"presets.json"

// The list in save order; empty for a missing, unreadable or malformed file
// (anything but an array of preset objects with the right types).
std::vector<Preset> read_presets();

// The preset with "picture": its skin as a PNG data URL, or "" when it has
// none that is a PNG in the shared folder.
ordered_json preset_view(const Preset& preset);

// The name a save stores: trimmed, control characters dropped, the first 32
// characters kept; "Preset {count + 1}" when nothing is left.
std::string preset_name(std::string_view argument, std::size_t count);

// The skin a save stores: the PNG of a "data:image/png;base64," argument;
// nothing for any other argument. Failures: "That skin couldn't be read.",
// "A skin is a 64 by 64 PNG."
Result<std::optional<std::string>> preset_skin(std::string_view argument);

}  // namespace cv::presets

CV_RECORD(cv::presets::Preset, id, name, variant, skin, cape, wings, head, created)
