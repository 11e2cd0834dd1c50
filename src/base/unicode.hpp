#pragma once
// Unicode-aware pieces of text handling (ICU): white space as the Unicode
// White_Space property has it, and full lower-casing. Pure; any thread.
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::inline base {

// Calls fn(start, end, code point) for each character of UTF-8 text; an
// invalid byte counts as one character of code point -1.
template <class F>
void each_code_point(std::string_view text, F&& fn) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    fn(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c);
  }
}

// Without leading and trailing white space; bytes that are not UTF-8 count
// as text.
std::string_view trim_white_space(std::string_view text);

// The pieces between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode lower case of UTF-8 text, for comparing and sorting names;
// the text unchanged when it cannot be converted.
std::string lower_text(std::string_view text);

}  // namespace cv::base
