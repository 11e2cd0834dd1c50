/*
 * Handles text that may be malformed: UTF-8 repair and excerpts, forgiving JSON, single TOML
 * strings, flattened text components and percent escapes. character_at is the one UTF-8 decoder;
 * utf8_lossy and excerpt step through it, and is_utf8 and parse_json_lenient build on utf8_lossy.
 * The TOML lookup finds a key at the start of a line and hands the rest of the document to
 * read_string, which picks the quoting form and unescapes where that form has escapes. The
 * functions keep no shared state.
 */
#include "main/text.hpp"

namespace cv {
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
  // The whole sequence in bytes, lead included; 0 marks a byte that cannot start a multi-byte
  // character.
  int length;
  unsigned char low, high;
};

// C0 and C1 could only start overlong forms and F5 upward would exceed U+10FFFF, so they fall
// through to length 0. The E0 and ED tests must precede the general E1 to EF range, which would
// otherwise accept ED with surrogates.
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

// Needs at < bytes.size(). The end is always past at, so callers' loops advance. For E2 82 41 the
// second byte fits and 41 does not: the result is end 2, invalid, and 41 is read next as a
// character of its own.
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

void append_utf8(std::string& out, unsigned long cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they become U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Six bits go in each trailing byte: U+20AC gives E2, 82, AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The escapes of a basic string; nothing for an escape TOML does not know.
std::optional<std::string> unescape_basic(std::string_view body, bool multi_line) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    char e = body[i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'e': out += '\x1b'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'u':
      case 'U': {
        std::size_t digits = e == 'u' ? 4 : 8;
        std::string_view hex = body.substr(i + 1, digits);
        // substr shortens its result at the end of the body, so a cut-off escape shows up as too
        // few digits.
        if (hex.size() != digits) return std::nullopt;
        for (char h : hex)
          if (!is_hex(h)) return std::nullopt;
        // The digits are checked beforehand because stoul would throw on some bad input and accept
        // a sign or blanks in other. Eight hex digits at most fit an unsigned long.
        append_utf8(out, std::stoul(std::string(hex), nullptr, 16));
        // Leaves i on the last digit; the loop's own increment moves past it.
        i += digits;
        break;
      }
      default: {
        // A backslash at the end of a line of a multi-line string joins it
        // with the next text that is not white space.
        std::size_t j = i;
        while (j < body.size() && (body[j] == ' ' || body[j] == '\t')) ++j;
        if (!multi_line || j >= body.size() || (body[j] != '\n' && body[j] != '\r'))
          return std::nullopt;
        while (j < body.size() && std::isspace(static_cast<unsigned char>(body[j]))) ++j;
        // One short of the next text, again for the loop's increment. The skip above takes in
        // blank lines as well.
        i = j - 1;
      }
    }
  }
  return out;
}

// A line break directly after the opening three quotes is not part of the string.
std::string_view drop_first_newline(std::string_view body) {
  if (body.starts_with("\r\n")) return body.substr(2);
  if (body.starts_with("\n")) return body.substr(1);
  return body;
}

// value: the text after "=" and its blanks, to the end of the document.
std::optional<std::string> read_string(std::string_view value) {
  // The triple forms are tried first, since """ also starts with a single quote mark and would
  // read as an empty string.
  for (const char* quote : {"\"\"\"", "'''"}) {
    if (!value.starts_with(quote)) continue;
    auto end = value.find(quote, 3);
    if (end == std::string_view::npos) return std::nullopt;
    // Up to two quotes may stand right before the closing three.
    while (end + 3 < value.size() && value[end + 3] == quote[0]) ++end;
    // end now marks the closing three. In """a"""" it moves from 4 to 5, so the body is a followed
    // by one quote.
    auto body = drop_first_newline(value.substr(3, end - 3));
    if (quote[0] == '\'') return std::string(body);
    return unescape_basic(body, true);
  }
  // The single-quoted and double-quoted forms must close on their own line.
  auto line = value.substr(0, value.find('\n'));
  if (line.starts_with("'")) {
    auto end = line.find('\'', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(1, end - 1));
  }
  if (line.starts_with("\"")) {
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\') {
        // Steps over the escaped character, so \" does not end the string.
        ++i;
      } else if (line[i] == '"') {
        return unescape_basic(line.substr(1, i - 1), false);
      }
    }
  }
  return std::nullopt;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// A genuine U+FFFD is copied as it is, so only invalid bytes make the two differ.
bool is_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

// Counts characters, not bytes, so the cut does not split one. A text of exactly
// kExcerptCharacters ends the loop before the check and comes back whole, without the ellipsis.
// Invalid bytes are kept as they are.
std::string excerpt(std::string_view text) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++characters) {
    if (characters == kExcerptCharacters) return std::string(text.substr(0, at)) + "\xE2\x80\xA6";
    at = character_at(text, at).end;
  }
  return std::string(text);
}

std::optional<json> parse_json_lenient(std::string_view bytes) {
  if (auto value = parse_plain(bytes)) return value;
  // The second attempt repairs bad UTF-8 and raw line breaks or tabs, which JSON forbids inside
  // strings. Outside strings they are white space anyway, so a space changes nothing there; the
  // escaped form \n is untouched.
  std::string text = utf8_lossy(bytes);
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return parse_plain(text);
}

// Table headers are not tracked: the first line, in whatever table, that has the key and a
// readable string wins. A line whose value is no string is passed over.
std::optional<std::string> toml_string_value(std::string_view toml, std::string_view key) {
  std::size_t start = 0;
  while (start < toml.size()) {
    std::size_t end = toml.find('\n', start);
    if (end == std::string_view::npos) end = toml.size();
    std::size_t at = start;
    while (at < end && is_blank(toml[at])) ++at;
    if (toml.substr(at, key.size()) == key) {
      at += key.size();
      while (at < end && is_blank(toml[at])) ++at;
      // Requiring "=" after the blanks keeps the key "name" from matching a line such as names =
      // "x".
      if (at < end && toml[at] == '=') {
        ++at;
        while (at < end && is_blank(toml[at])) ++at;
        // Passes everything to the end of the document, because a triple-quoted value may run over
        // several lines.
        if (auto value = read_string(toml.substr(at))) return value;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Appends to out without clearing it, text before extra: {"text":"a","extra":["b",{"text":"c"}]}
// adds abc. Numbers, booleans and null add nothing.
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
    // Both digits must be present: "%41" becomes A (4 * 16 + 1 = 65), while "%4" and "%zz" stay as
    // written. A "+" is not turned into a space, and the decoded bytes need not be valid UTF-8.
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
    // One replacement stands for a whole invalid prefix, so E2 82 41 becomes U+FFFD and A.
    auto [end, valid] = character_at(bytes, at);
    if (valid)
      out.append(bytes.substr(at, end - at));
    else
      out += kReplacement;
    at = end;
  }
  return out;
}

}  // namespace cv
