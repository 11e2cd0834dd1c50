/*
 * Forwards to status_ping with its default time-outs, blocking until it ends.
 */
#include "ping/commands.hpp"

#include "ping/status_ping.hpp"

namespace cv::ping {

Result<PingResult> ping_server(std::string address) { return status_ping(address); }

}  // namespace cv::ping
