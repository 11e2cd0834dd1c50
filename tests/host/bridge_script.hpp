#pragma once
// The page's global object for the HTTP transport of the loopback test host:
// the same window.__CORVANE__ the window gives the page, over fetch and
// EventSource. Pure text functions.
#include <string>
#include <string_view>

namespace cv::test {

inline constexpr std::string_view kBridgePath = "/__bridge.js";

// The script served at kBridgePath.
std::string bridge_script();

// The page with a script tag for kBridgePath placed before its first script,
// so the object exists before the page's own code runs.
std::string with_bridge(std::string html);

}  // namespace cv::test
