/*
 * Spreads the jobs over a group of threads that draw indexes from one shared counter until none is
 * left. The calling thread only waits, unless no thread could be started; then it does the work
 * itself.
 */
#include "net/download_queue.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/events.hpp"

namespace cv::net {

Result<> download_all(std::string_view id, std::string_view stage,
                      const std::vector<DownloadJob>& jobs, const DownloadFinished& finished) {
  const std::uint64_t total = jobs.size();
  emit_progress(id, stage, 0, total);
  if (jobs.empty()) return {};

  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::uint64_t done = 0;
  std::optional<Failure> first_failure;

  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      auto result = download_file(jobs[i]);
      // Called outside the lock on the worker's thread, so several calls may run at once.
      if (finished) finished(i);
      // One lock for the count and its event, so every value goes out once, in order.
      std::lock_guard guard(lock);
      ++done;
      // With 40 jobs the events after the opening one are 16, 32 and 40.
      if (done == total || done % 16 == 0) emit_progress(id, stage, done, total);
      if (!result && !first_failure) first_failure = result.error();
    }
  };
  std::vector<std::jthread> workers;
  std::size_t width = std::min(kQueueWidth, jobs.size());
  workers.reserve(width);
  for (std::size_t i = 0; i < width; ++i) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the workers already running take the rest
    }
  }
  if (workers.empty()) worker();
  // The workers use this function's locals by reference, so they must end before first_failure is
  // read.
  workers.clear();  // joins

  if (first_failure) return std::unexpected(*first_failure);
  return {};
}

}  // namespace cv::net
