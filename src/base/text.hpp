#pragma once
// Reading text that comes from content files (mod metadata, installer
// documents, chat components): tolerant JSON, one TOML string value, the
// plain text of a chat component, percent-decoding, lossy UTF-8 and the
// excerpts that sentences quote. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::inline base {

// Only A to Z lower-cased: for file-name suffixes and names compared as bytes.
std::string ascii_lower(std::string_view text);

// Byte-wise percent-decoding; a "%" without two hex digits after it stays.
std::string percent_decode(std::string_view text);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_utf8(std::string_view bytes);

// What a sentence quotes of outside or player-given text: the text itself
// when it has at most kExcerptCharacters characters. Else a first line longer
// than that is the sentence (a service's refusal): it is kept whole up to
// kExcerptLineCharacters, a longer one cut there; any other text is cut at
// kExcerptCharacters. A cut falls where it splits no word, backing up at most
// half the limit (a longer run of letters is cut where it is), and is followed
// by "…". Characters are counted, an invalid byte as one. The short limit
// sits above the longest name (96 characters): a name just too long shows whole.
inline constexpr std::size_t kExcerptCharacters = 128;
inline constexpr std::size_t kExcerptLineCharacters = 300;
std::string excerpt(std::string_view text);

// At most count characters of the text, cut between characters (an invalid
// byte counts as one).
std::string first_characters(std::string_view text, std::size_t count);

// JSON as written by hand: parsed as it is, else again after invalid UTF-8
// is replaced and every tab, carriage return and line feed becomes a space
// (raw line breaks inside strings are common in mod files). A byte-order
// mark makes it no JSON.
std::optional<json> parse_json_lenient(std::string_view bytes);

// The string value of the first line "key = ..." (basic, literal or
// multi-line); that line decides, so a number there gives nothing. Read as
// mod files are written, not by the letter of TOML: no escapes are
// interpreted, a one-line value ends at its next quote (a comment after it is
// not part of it) and a multi-line value is trimmed.
std::optional<std::string> toml_string_value(std::string_view toml, std::string_view key);

// Appends the plain text of a chat component: a string as it is; an object's
// "text" then its "extra"; a list item by item; anything else adds nothing.
void flatten_json_text(const json& component, std::string& out);

}  // namespace cv::base
