#pragma once
// Going through other launchers' text files line by line. Pure; any thread.
#include <string_view>

namespace cv::imports {

// Calls fn with each line, lines ending at a line feed and a carriage return
// at a line's end dropped; fn answers true to stop.
template <class F>
void each_line(std::string_view text, F&& fn) {
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (fn(line)) return;
  }
}

}  // namespace cv::imports
