#pragma once
// The async runtime: one thread pool for command tasks and one for blocking
// work (file scans, archive copies, installer runs). Both start on first use
// and live until the process ends. Commands are written as plain blocking
// functions; "async" means they run on the task pool, off the main thread.
#include <functional>

#include <asio/thread_pool.hpp>

namespace cv {

asio::thread_pool& task_pool();
asio::thread_pool& blocking_pool();

// Starts fn on the task pool and returns at once.
void spawn_task(std::function<void()> fn);

// Runs fn on the blocking pool and waits for its result.
template <class F>
auto run_blocking(F&& fn) -> decltype(fn());

}  // namespace cv

#include <asio/post.hpp>
#include <future>

template <class F>
auto cv::run_blocking(F&& fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::forward<F>(fn));
  auto result = task.get_future();
  asio::post(blocking_pool(), std::move(task));
  return result.get();
}
