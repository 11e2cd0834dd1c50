#include "base/text.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace cv::inline base {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length of the sequence a lead byte starts and the allowed range of the
// byte after it (which rules out overlong forms, surrogates and > U+10FFFF).
struct Lead {
  int length;
  unsigned char low, high;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// The character starting at `at`: where it ends and whether it is valid UTF-8.
// An invalid one is its maximal invalid prefix; the byte that broke it starts
// the next character.
struct Character {
  std::size_t end;
  bool valid;
};

Character character_at(std::string_view bytes, std::size_t at) {
  auto c = static_cast<unsigned char>(bytes[at]);
  if (c < 0x80) return {at + 1, true};
  Lead lead = lead_of(c);
  std::size_t end = at + 1;
  if (lead.length == 0) return {end, false};
  for (int k = 1; k < lead.length; ++k, ++end) {
    if (end >= bytes.size()) return {end, false};
    auto next = static_cast<unsigned char>(bytes[end]);
    bool ok = k == 1 ? next >= lead.low && next <= lead.high : is_continuation(next);
    if (!ok) return {end, false};
  }
  return {end, true};
}


std::optional<json> parse_plain(std::string_view bytes) {
  auto value = parse_json(bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Letters, digits and "_"; every byte past ASCII counts as one too, so no
// word of another script is split.
bool is_word_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '_';
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

bool is_space_ascii(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_space_ascii(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_ascii(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

std::string excerpt(std::string_view text) {
  // ends[k]: where the first k characters end, as far as the limits look.
  std::vector<std::size_t> ends{0};
  while (ends.back() < text.size() && ends.size() <= kExcerptLineCharacters + 1)
    ends.push_back(character_at(text, ends.back()).end);
  if (ends.size() <= kExcerptCharacters + 1) return std::string(text);
  const std::string more = "\xE2\x80\xA6";
  // A long first line is the sentence itself (a service's refusal): it is
  // what is kept, up to its own limit.
  std::size_t line_end = std::min(text.find_first_of("\r\n"), text.size());
  auto line = static_cast<std::size_t>(std::ranges::find(ends, line_end) - ends.begin());
  std::size_t limit = kExcerptCharacters;
  if (line > kExcerptCharacters) {
    if (line <= kExcerptLineCharacters) {
      std::string first(text.substr(0, line_end));
      return trim_ascii(text.substr(line_end)).empty() ? first : first + more;
    }
    limit = kExcerptLineCharacters;
  }
  // Back to the last cut that splits no word, in the limit's second half: a
  // longer run of letters (a hash, a path without spaces) is cut where it is.
  std::size_t cut = limit;
  for (std::size_t k = limit; k > limit / 2; --k) {
    if (!is_word_byte(text[ends[k] - 1]) || !is_word_byte(text[ends[k]])) {
      cut = k;
      break;
    }
  }
  std::string_view kept = text.substr(0, ends[cut]);
  while (!kept.empty() && is_space_ascii(kept.back())) kept.remove_suffix(1);
  return std::string(kept) + more;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at = character_at(text, at).end;
  return std::string(text.substr(0, at));
}

std::optional<json> parse_json_lenient(std::string_view bytes) {
  // The parser would pass over a byte-order mark, which is no JSON; it stays
  // one after the second reading too.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (auto value = parse_plain(bytes)) return value;
  std::string text = utf8_lossy(bytes);
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return parse_plain(text);
}

std::optional<std::string> toml_string_value(std::string_view toml, std::string_view key) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= toml.size();) {
    std::size_t end = toml.find('\n', start);
    if (end == std::string_view::npos) end = toml.size();
    std::string_view line = toml.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view rest = skip_blanks(lines[i]);
    if (!rest.starts_with(key)) continue;
    rest = skip_blanks(rest.substr(key.size()));
    if (!rest.starts_with('=')) continue;
    // The first line of the key decides, whatever its value is.
    std::string_view value = skip_blanks(rest.substr(1));
    for (std::string_view quotes : {"\"\"\"", "\'\'\'"}) {
      if (value.size() <= 2 || !value.starts_with(quotes)) continue;
      std::string joined(value.substr(3));
      for (std::size_t j = i + 1; j < lines.size(); ++j) joined.append("\n").append(lines[j]);
      auto close = joined.find(quotes);
      if (close == std::string::npos) return std::nullopt;
      return std::string(trim_ascii(std::string_view(joined).substr(0, close)));
    }
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::nullopt;
    // No escapes: the value ends at the next quote of its kind, so a comment
    // after it is not part of it.
    auto close = value.find(value.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(value.substr(1, close - 1));
  }
  return std::nullopt;
}

void flatten_json_text(const json& component, std::string& out) {
  if (component.is_string()) {
    out += component.get_ref<const std::string&>();
  } else if (component.is_object()) {
    if (auto text = component.find("text"); text != component.end()) flatten_json_text(*text, out);
    if (auto extra = component.find("extra"); extra != component.end())
      flatten_json_text(*extra, out);
  } else if (component.is_array()) {
    for (const auto& item : component) flatten_json_text(item, out);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    auto [end, valid] = character_at(bytes, at);
    if (valid)
      out.append(bytes.substr(at, end - at));
    else
      out += kReplacement;
    at = end;
  }
  return out;
}

}  // namespace cv::base
