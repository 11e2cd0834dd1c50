#pragma once
// One server-list ping: the game's SRV record when no port was given, the
// first address, a bounded connect, the status exchange and one ping/pong to
// time the round trip. Blocking: each network wait is bounded by its time-out
// and the whole exchange by the deadline. Takes no lock; each ping has its
// own socket.
#include <chrono>
#include <string_view>

#include "base/result.hpp"
#include "ping/status_reply.hpp"

namespace cv::ping {

struct PingTimeouts {
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds read{4000};
  std::chrono::milliseconds write{4000};
  // From the connect to the pong: a server that sends its reply a byte at a
  // time, each inside the read time-out, ends here with "No answer".
  std::chrono::milliseconds deadline{10000};
};

// Failure: "No address", "Can't find that server", "Offline", the system's
// description of a failed write, "No answer", "A strange answer", or the
// reply's VarInt decoding error.
Result<PingResult> status_ping(std::string_view address, const PingTimeouts& timeouts = {});

}  // namespace cv::ping
