/*
 * Judges outside names and relative paths as text, without looking at the disk. check_name decodes
 * UTF-8 and judges whole code points, while check_file_name and check_relative_path compare bytes
 * and so let malformed UTF-8 through. game_path only joins and checks nothing itself.
 */
#include "base/path_checks.hpp"

#include <optional>

#include "base/text.hpp"

namespace cv::inline base {
namespace {

// Decodes one UTF-8 sequence at text[at]; nothing when it is not well formed.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                       : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  // The mask keeps the lead byte's payload bits: for 0xE2, length 3, 0x7F >> 3 is 0x0F, leaving 2.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length; a smaller value is an overlong form. C0 AF decodes to 0x2F, a slash, and
  // fails against 0x80.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  // Moves only on success and by at least one byte, so the loop in is_valid_name ends.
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
  // The limit counts bytes: 32 three-byte characters fill it.
  if (text.empty() || text.size() > 96 || text.front() == '.') return false;
  for (std::size_t at = 0; at < text.size();) {
    auto cp = next_code_point(text, at);
    // Text that is not UTF-8 cannot be judged, so it is refused.
    if (!cp || !is_name_character(*cp)) return false;
  }
  return true;
}

bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  // Equality allows a last, empty component after a trailing separator. Whole components are
  // compared, so "a/.." matches and "a..b" does not.
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<> check_name(std::string_view text) {
  if (is_valid_name(text)) return {};
  return fail("\"" + excerpt(text) + "\" can't be used as a name.");
}

// The set's explicit length of 10 keeps its NUL, where a plain literal would end.
Result<std::string> check_file_name(std::string_view name) {
  // A NUL byte would cut the name short at the system call, so it is refused too.
  bool refused = name.empty() || name.size() > 200 || name.front() == '.' ||
                 name.find_first_of(std::string_view("\"*/:<>?\\|\0", 10)) != std::string_view::npos;
  if (refused) return fail("Refused the file name " + excerpt(name) + ".");
  return std::string(name);
}

Result<std::string> check_relative_path(std::string_view path) {
  bool refused = path.empty() || path.front() == '/' || path.front() == '\\' ||
                 path.find(':') != std::string_view::npos ||
                 path.find('\0') != std::string_view::npos || has_parent_component(path);
  if (refused) return refuse_unsafe_path(path);
  return std::string(path);
}

std::unexpected<Failure> refuse_unsafe_path(std::string_view path) {
  return fail("Refused an unsafe path in the game files: " + excerpt(path));
}

std::filesystem::path game_path(const std::filesystem::path& root, std::string_view relative) {
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  // The join drops root when text is absolute, so a leading slash or backslash must be refused
  // beforehand.
  return root / text;
}

}  // namespace cv::base
