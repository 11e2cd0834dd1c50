#pragma once
// The operating system's description of a file or process failure, in the
// form every sentence quotes it: "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace cv::inline base {

std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);  // generic/system categories

}  // namespace cv::base
