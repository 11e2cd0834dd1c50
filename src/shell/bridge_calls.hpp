#pragma once
// What both transports (the window's ipc scheme and the loopback test host)
// do with a command's request before the dispatch sees it: the body becomes
// the call's payload, the frame key proves the call comes from the page's
// main frame, and a failure sentence becomes the JSON string the page reads.
// Pure functions of their arguments; display-free.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dispatch.hpp"
#include "base/result.hpp"

namespace cv::shell {

// The header the page's bridge sends its main frame's key in.
inline constexpr std::string_view kFrameKeyHeader = "x-cv-frame";

// An application/octet-stream body stays bytes, an empty one is null, any
// other is strict JSON; a body that is not gets "The call's body isn't JSON
// (...)." with the parser's reason.
Result<std::variant<json, ByteBody>> call_payload(std::string_view content_type, std::string body);

// Takes every frame-key header out of the call's headers; true when there was
// exactly one and it carried the key.
bool take_frame_key(std::vector<app::CallHeader>& headers, std::string_view key);

// A sentence as a JSON string, the form in which failures reach the page;
// bytes that are not UTF-8 are replaced.
std::string json_string(std::string_view text);

}  // namespace cv::shell
