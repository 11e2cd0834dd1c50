/*
 * Builds encoded queries and path segments from one byte-wise encoder, whose in_path flag carries
 * the two differences between the forms: how a space and a dot are written.
 */
#include "net/query.hpp"

namespace cv::net {
namespace {

bool kept(unsigned char c, bool in_path) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == '.') return !in_path;
  return c == '*' || c == '-' || c == '_';
}

std::string encode(std::string_view text, bool in_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so a byte above 0x7F shifts to an index of 8 to 15 in kHex rather than a negative
  // one: 0xE9 becomes "%E9".
  for (unsigned char c : text) {
    if (kept(c, in_path)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && !in_path) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::string form_encode(std::string_view text) { return encode(text, false); }

std::string path_segment(std::string_view text) { return encode(text, true); }

std::string query_string(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // The first pair leaves at least "=" in out, so even a pair of empty strings is followed by
    // "&" before the next.
    if (!out.empty()) out.push_back('&');
    out += form_encode(name) + "=" + form_encode(value);
  }
  return out;
}

std::string with_query(std::string_view address, const QueryPairs& pairs) {
  std::string out(address);
  if (!pairs.empty()) out += "?" + query_string(pairs);
  return out;
}

}  // namespace cv::net
