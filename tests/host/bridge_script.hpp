#pragma once
// The page as the loopback test host serves it: index.html with the bridge
// script (ui/page-bridge.js over HTTP and an event stream) inline before the
// page's first script. Pure text functions.
#include <string>
#include <string_view>

namespace cv::test {

// Where the host answers the "cvshot" scheme's requests, as serve_screenshot
// does in the window: {route}/{instance}/{file}.
inline constexpr std::string_view kShotRoute = "/cvshot";

// The bridge for the host's transport, holding the main frame's key.
std::string host_bridge_script(std::string_view frame_key);

// The page with the script inline, placed before its first script so the
// object exists before the page's own code runs.
std::string with_bridge(std::string html, std::string_view script);

// Whether a request for the page gets the bridge, by its Sec-Fetch-Dest: a
// browser's top-level document does, and so does a client that sends no such
// header (curl); a frame's document or a fetch of the page never does, so
// only a main frame ever holds the key.
bool gets_bridge(std::string_view fetch_dest);

}  // namespace cv::test
