#include "play/session_clock.hpp"

#include <mutex>
#include <utility>

namespace cv {
namespace {

std::mutex clock_mutex;
SteadyClock installed;

}  // namespace

SteadyClock set_session_clock(SteadyClock clock) {
  std::lock_guard lock(clock_mutex);
  return std::exchange(installed, std::move(clock));
}

SteadyClock session_clock() {
  std::lock_guard lock(clock_mutex);
  if (installed) return installed;
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace cv
