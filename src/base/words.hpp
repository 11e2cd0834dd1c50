#pragma once
// Text the player types into settings and targets, cut at Unicode white
// space (the ASCII controls tab to carriage return, space, NEL, no-break and
// the other Unicode spaces, line and paragraph separators). Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cv::inline base {

// Bytes of the white-space character that begins text at `at`, else 0.
std::size_t space_length(std::string_view text, std::size_t at);

std::string_view trim_space(std::string_view text);

// The pieces between runs of white space; none empty.
std::vector<std::string> split_at_space(std::string_view text);

}  // namespace cv::base
