#pragma once
// The ping command of the play view's server rows.
#include <string>

#include "base/result.hpp"
#include "ping/status_reply.hpp"

namespace cv::ping {

// `ping_server`: status_ping on the command's own task, which waits on the
// network like every fetch does. Not on the blocking pool: slow or trickling
// servers would hold the threads that imports, backups and installs need.
Result<PingResult> ping_server(std::string address);

}  // namespace cv::ping
