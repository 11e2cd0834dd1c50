#pragma once
// Unicode-aware pieces of text handling (ICU): white space as the Unicode
// White_Space property has it, and full lower-casing. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Without leading and trailing white space; bytes that are not UTF-8 count
// as text.
std::string_view trim_white_space(std::string_view text);

// The pieces between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode lower case of UTF-8 text, for comparing and sorting names;
// the text unchanged when it cannot be converted.
std::string lower_text(std::string_view text);

}  // namespace cv
