/*
 * Answers Unix seconds through a replaceable slot that starts with the system clock.
 */
#include "base/clock.hpp"

#include <chrono>
#include <utility>

#include "base/replaceable.hpp"

namespace cv::inline base {
namespace {

std::uint64_t system_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Without this test a time before 1970 would wrap to a huge unsigned number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Replaceable<UnixClock>& clock_slot() {
  static Replaceable<UnixClock> slot{system_seconds};
  return slot;
}

}  // namespace

std::uint64_t unix_seconds() { return clock_slot()(); }

UnixClock set_unix_clock(UnixClock clock) {
  // An empty function would throw when called, so the slot gets the system clock instead.
  if (!clock) clock = system_seconds;
  return clock_slot().replace(std::move(clock));
}

}  // namespace cv::base
