#pragma once
// Running a call that a fault would make wait for good (a FIFO opened for
// reading, a server that never finishes) so that the fault fails its test
// instead of holding the suite.
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "base/runtime.hpp"

namespace cv::test {

// Generous: only a call that hangs comes near it.
inline constexpr std::chrono::seconds kHangLimit{20};

// fn's result when it finishes within limit on a thread of its own; nothing
// when it does not (the thread is then left to the runtime's end, which
// awaits it with a bound, so fn must own what it uses: capture by value).
template <class F>
auto finishes_within(F fn, std::chrono::milliseconds limit = kHangLimit)
    -> std::optional<decltype(fn())> {
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
  auto result = task->get_future();
  cv::start_thread([task] { (*task)(); });
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace cv::test
