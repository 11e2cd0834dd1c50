/*
 * Finds white space by comparing bytes with a fixed table of UTF-8 sequences, without decoding the
 * text. Trimming and splitting step over a whole sequence at a time by the length the lookups
 * return, where 0 means no white space there. Trimming returns a view into the caller's text,
 * while splitting returns copies.
 */
#include "base/words.hpp"

namespace cv::inline base {
namespace {

constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Bytes of the white-space character that ends text, else 0.
std::size_t space_length_before_end(std::string_view text) {
  if (text.empty()) return 0;
  char c = text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto wide : kWideSpaces)
    if (text.ends_with(wide)) return wide.size();
  return 0;
}

}  // namespace

std::size_t space_length(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  char c = text[at];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto rest = text.substr(at);
  for (auto wide : kWideSpaces)
    if (rest.starts_with(wide)) return wide.size();
  return 0;
}

std::string_view trim_space(std::string_view text) {
  while (std::size_t n = space_length(text, 0)) text.remove_prefix(n);
  while (std::size_t n = space_length_before_end(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string> split_at_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t at = 0; at < text.size();) {
    if (std::size_t n = space_length(text, at)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has no specified content, so this makes it empty for the next piece.
      piece.clear();
      at += n;
    } else {
      // One byte at a time is enough: each table entry starts with a lead byte, so in valid UTF-8
      // none matches inside another character.
      piece.push_back(text[at++]);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace cv::base
