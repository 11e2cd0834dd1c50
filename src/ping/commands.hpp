#pragma once
// The ping command of the play view's server rows.
#include <string>

#include "base/result.hpp"
#include "ping/status_reply.hpp"

namespace cv::ping {

// `ping_server`: status_ping as a job of the blocking pool, so a slow server
// holds a blocking thread, never the command's caller.
Result<PingResult> ping_server(std::string address);

}  // namespace cv::ping
