#pragma once
// The monotonic clock the exit watcher measures play time with; replaceable
// for tests. Swapped and read under its own mutex; any thread.
#include <chrono>
#include <functional>

namespace cv::play {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Installs clock (an empty one restores the system clock); returns the previous one.
SteadyClock set_session_clock(SteadyClock clock);
SteadyClock session_clock();

}  // namespace cv::play
