/*
 * Keeps the restart times oldest first: with three inside 120 seconds a fourth is refused, and a
 * refusal isn't recorded.
 */
#include "shell/page_restarts.hpp"

namespace cv::shell {

bool may_restart_page(PageRestarts& restarts, std::chrono::steady_clock::time_point now) {
  while (!restarts.at.empty() && now - restarts.at.front() >= kPageRestartSpan)
    restarts.at.pop_front();
  if (restarts.at.size() >= kPageRestarts) return false;
  restarts.at.push_back(now);
  return true;
}

}  // namespace cv::shell
