#pragma once
// The async runtime: one pool of threads for command tasks and one for
// blocking work (file scans, archive copies, installer runs). Each pool starts
// a thread only when a task finds every thread it has busy, up to its cap,
// and keeps it for later tasks; both live until the process ends. Commands
// are written as plain blocking functions; "async" means they run on the task
// pool, off the main thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>

namespace cv::inline base {

// Starts fn on the task pool and returns at once.
void spawn_task(std::function<void()> fn);

// Starts fn on the blocking pool and returns at once.
void spawn_blocking(std::function<void()> fn);

// Starts fn on the task pool once delay has passed, and returns at once. No
// pool thread waits meanwhile: one timer thread, started on first use, holds
// every pending delay.
void run_after(std::chrono::steady_clock::duration delay, std::function<void()> fn);

// Runs fn on the blocking pool and waits for its result.
template <class F>
auto run_blocking(F&& fn) -> decltype(fn()) {
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::forward<F>(fn));
  auto result = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return result.get();
}

// Starts fn on the task pool and returns at once; the future gives its
// result. Dropping the future leaves fn to finish on its own.
template <class F>
auto start_task(F&& fn) -> std::future<decltype(fn())> {
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::forward<F>(fn));
  auto result = task->get_future();
  spawn_task([task] { (*task)(); });
  return result;
}

// The most threads the blocking pool has on a machine with this many cores
// (0: unknown); the task pool's cap is 64 whatever the machine.
std::size_t blocking_pool_cap(unsigned cores);

}  // namespace cv::base
