#pragma once
// The script the window puts into its own page before the page's scripts:
// it defines window.__CORVANE__ (invoke, event.listen, app, window) over the
// ipc scheme, and the drag region. Pure text.
#include <string>
#include <string_view>

#include "main/json_records.hpp"

namespace cv::shell {

std::string_view page_script();

// Name of the function of the global object that receives events.
inline constexpr std::string_view kDeliverEvent = "__deliver";

// The script that hands one event to the page's listeners: the name and the
// payload as JSON literals (text that is not UTF-8 is replaced, never thrown).
std::string event_script(std::string_view event, const ordered_json& payload);

}  // namespace cv::shell
