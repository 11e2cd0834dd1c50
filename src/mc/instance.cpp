#include "mc/instance.hpp"

#include <optional>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"

namespace cv::mc {
namespace {

// Decodes one UTF-8 sequence at text[at]; nothing when it is not well formed.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                       : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  at += length;
  return cp;
}

bool is_name_character(char32_t cp) {
  if (cp <= 31 || (cp >= 127 && cp <= 159)) return false;
  switch (cp) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return false;
    default:
      return true;
  }
}

bool is_valid_name(std::string_view text) {
  if (text.empty() || text.size() > 96 || text.front() == '.') return false;
  for (std::size_t at = 0; at < text.size();) {
    auto cp = next_code_point(text, at);
    // Text that is not UTF-8 cannot be judged, so it is refused.
    if (!cp || !is_name_character(*cp)) return false;
  }
  return true;
}

}  // namespace

Result<> check_name(std::string_view text) {
  if (is_valid_name(text)) return {};
  return fail("\"" + excerpt(text) + "\" can't be used as a name.");
}

Result<std::filesystem::path> instance_dir(std::string_view id) {
  if (auto ok = check_name(id); !ok) return std::unexpected(ok.error());
  return data_dir() / "instances" / std::string(id);
}

Result<std::filesystem::path> game_dir(std::string_view id) {
  auto dir = instance_dir(id);
  if (!dir) return dir;
  auto record = read_json_file_as<Instance>(*dir / "instance.json");
  if (record && !record->dev.empty()) return std::filesystem::path(record->dev) / "run";
  return *dir / "minecraft";
}

ordered_json instance_to_json(const Instance& instance) { return record_to_json(instance); }

}  // namespace cv::mc
