#pragma once
// The checks a name or a relative path from outside passes before it is
// joined to a folder. Pure; any thread.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::inline base {

// 1 to 200 bytes, no leading ".", none of " * / : < > ? \ |; returns the name unchanged.
// Failure: "Refused the file name {}."
Result<std::string> check_file_name(std::string_view name);

// A relative path that stays inside its folder: refuses the empty text, a
// leading "/" or "\", any ":" or NUL, and a component exactly ".." (split at
// "/" and "\"); "." and empty components pass. Answers the text unchanged.
// Failure: "Refused an unsafe path in the game files: {}"
Result<std::string> check_relative_path(std::string_view path);

}  // namespace cv::base
