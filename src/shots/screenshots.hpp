#pragma once
// The screenshots in the instances' "screenshots" folders, named by an
// instance id and a file name. Blocking file-system queries; no locks.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace cv::shots {

// The path of an existing screenshot: the id must pass check_name, the file
// name check_file_name, and end in ".png", ".jpg" or ".jpeg" (any case).
// Failures: check_name's and check_file_name's sentences,
// "That isn't a screenshot.", "That screenshot isn't there any more.".
Result<std::filesystem::path> screenshot_path(std::string_view instance, std::string_view file);

// True when a file name ends in ".png", ".jpg" or ".jpeg", ignoring ASCII case.
bool is_screenshot_name(std::string_view file);

}  // namespace cv::shots
