#pragma once
// How often the window starts its page again when the page's web process
// ended (a crash, the out-of-memory killer): a few times within a short span,
// then no more, so a page that dies as it starts does not loop. Pure,
// display-free; the window keeps one record (main thread only).
#include <chrono>
#include <cstddef>
#include <deque>

namespace cv::shell {

inline constexpr std::size_t kPageRestarts = 3;
inline constexpr std::chrono::seconds kPageRestartSpan{120};

struct PageRestarts {
  std::deque<std::chrono::steady_clock::time_point> at;  // the restarts within the span
};

// Whether the page may start again at now, and if so counts the restart.
bool may_restart_page(PageRestarts& restarts, std::chrono::steady_clock::time_point now);

}  // namespace cv::shell
