/*
 * Trims, splits and lower-cases UTF-8 text with the help of ICU. Trimming and splitting walk the
 * text once through each_code_point and return views into the caller's buffer, so that buffer must
 * outlive them. Lower-casing returns a string of its own and falls back to a copy of the input
 * when ICU reports a failure.
 */
#include "base/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

namespace cv::inline base {
namespace {

// An invalid byte is no white space.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = text.size(), last = 0;
  each_code_point(text, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (is_white_space(c)) return;
    // No character starts at text.size(), so that value means none found yet; for " a b " first
    // becomes 1 and last 4, which gives "a b".
    if (first == text.size()) first = start;
    last = end;
  });
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t begin = text.size();  // text.size(): outside a piece
  each_code_point(text, [&](std::size_t start, std::size_t, UChar32 c) {
    bool space = is_white_space(c);
    if (space && begin != text.size()) {
      pieces.push_back(text.substr(begin, start - begin));
      begin = text.size();
    } else if (!space && begin == text.size()) {
      begin = start;
    }
  });
  if (begin != text.size()) pieces.push_back(text.substr(begin));
  return pieces;
}

std::string lower_text(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &status);
    // On overflow n is the full length needed, so the second attempt has room; an exact fit
    // without a terminator is only a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

}  // namespace cv::base
