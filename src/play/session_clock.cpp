/*
 * Keeps the session clock in one replaceable slot and falls back to the steady clock while none is
 * installed.
 */
#include "play/session_clock.hpp"

#include <utility>

#include "base/replaceable.hpp"

namespace cv::play {
namespace {

// Built on first use, whatever the static initialisation order.
Replaceable<SteadyClock>& clock_slot() {
  static Replaceable<SteadyClock> slot;
  return slot;
}

}  // namespace

SteadyClock set_session_clock(SteadyClock clock) { return clock_slot().replace(std::move(clock)); }

SteadyClock session_clock() {
  if (auto installed = clock_slot().get()) return installed;
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace cv::play
