/*
 * Reads the preset list, prepares a preset for display and cleans the name and skin that a save
 * takes in. preset_view works from what the file holds and answers doubtful pictures with an empty
 * string, whereas preset_skin works on fresh input and reports errors.
 */
#include "presets/presets.hpp"

#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/state_files.hpp"
#include "base/path_checks.hpp"
#include "base/unicode.hpp"
#include "skins/files.hpp"
#include "skins/library.hpp"

namespace cv::presets {
namespace {

constexpr std::string_view kPngUrl = "data:image/png;base64,";
constexpr std::size_t kNameCharacters = 32;

bool control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::filesystem::path presets_path() { return shared_dir() / "presets.json"; }

std::vector<Preset> read_presets() {
  auto value = read_json_file(presets_path());
  if (!value) return {};
  return read_value<std::vector<Preset>>(*value).value_or(std::vector<Preset>{});
}

ordered_json preset_view(const Preset& preset) {
  ordered_json view = record_to_json(preset);
  std::string picture;
  // The skin path comes from the file, so it is checked before it is joined to the shared folder.
  // The search for ".." is plain text and also turns down a name like "a..b.png".
  const bool usable = !preset.skin.empty() && preset.skin.find("..") == std::string::npos &&
                      check_relative_path(preset.skin).has_value();
  if (usable) {
    // The size limit and the refused final link apply before the bytes are used; the PNG signature
    // is then tested on the content, not the file extension.
    auto bytes = read_regular_file(shared_dir() / preset.skin, skins::kMaxSkinBytes,
                                   FinalLink::refuse);
    if (bytes && bytes->starts_with("\x89PNG")) picture = skins::png_data_url(*bytes);
  }
  view["picture"] = picture;
  return view;
}

std::string preset_name(std::string_view argument, std::size_t count) {
  std::string out;
  std::size_t kept = 0;
  std::string_view trimmed = trim_white_space(argument);
  each_code_point(trimmed, [&](std::size_t start, std::size_t end, UChar32 c) {
    // Control characters do not use up the limit. Whole code points are copied, so the cut never
    // splits a UTF-8 sequence: 40 two-byte letters leave 32, or 64 bytes.
    if (kept == kNameCharacters || control(c)) return;
    out.append(trimmed.substr(start, end - start));
    ++kept;
  });
  if (out.empty()) return "Preset " + std::to_string(count + 1);
  return out;
}

Result<std::optional<std::string>> preset_skin(std::string_view argument) {
  // Success with nothing in it, which the caller saves as a preset without a skin. Only an
  // argument with this prefix can fail.
  if (!argument.starts_with(kPngUrl)) return std::nullopt;
  auto bytes = decode_base64(argument.substr(kPngUrl.size()));
  if (!bytes) return fail("That skin couldn't be read.");
  if (!skins::is_skin_png(*bytes)) return fail("A skin is a 64 by 64 PNG.");
  return std::move(*bytes);
}

}  // namespace cv::presets
