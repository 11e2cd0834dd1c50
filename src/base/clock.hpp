#pragma once
// The clock of the dates the launcher keeps and sends (when an instance was
// made or last played, a token's expiry, a backup's name): Unix seconds, a
// Replaceable facility so tests can set the time. No locks of its own.
#include <cstdint>
#include <functional>

namespace cv::inline base {

using UnixClock = std::function<std::uint64_t()>;

// Unix seconds now (0 before 1970).
std::uint64_t unix_seconds();

// Installs clock (the system's when empty) and answers the one it replaces.
UnixClock set_unix_clock(UnixClock clock);

}  // namespace cv::base
