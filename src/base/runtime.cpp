#include "base/runtime.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace cv::inline base {
namespace {

// asio's own scheduler, run by threads that are started as the work needs
// them: an idle launcher holds none, a busy one no more than the cap.
class GrowingPool {
 public:
  explicit GrowingPool(std::size_t cap) : cap_(cap) {}
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      ++unfinished_;
      if (unfinished_ > threads_ && threads_ < cap_) {
        ++threads_;
        std::thread([this] { io_.run(); }).detach();
      }
    }
    asio::post(io_, [this, fn = std::move(fn)] {
      struct Finished {
        GrowingPool* pool;
        ~Finished() {
          std::lock_guard lock(pool->mutex_);
          --pool->unfinished_;
        }
      } finished{this};
      fn();
    });
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::mutex mutex_;
  std::size_t cap_;
  std::size_t threads_ = 0;
  std::size_t unfinished_ = 0;  // posted and not yet done
};

// Commands block on the network and on the player (a sign-in waits minutes),
// not on the processor, so the cap is wide enough that long waits never
// starve short calls whatever the machine.
constexpr std::size_t kTaskPoolCap = 64;

// Never destroyed: detached threads run them until the process ends.
GrowingPool& task_pool() {
  static auto* pool = new GrowingPool(kTaskPoolCap);
  return *pool;
}

GrowingPool& blocking_pool() {
  static auto* pool = new GrowingPool(blocking_pool_cap(std::thread::hardware_concurrency()));
  return *pool;
}

// The io_context of every run_after timer, run by one thread for the life of
// the process.
asio::io_context& timer_context() {
  static auto* io = [] {
    auto* context = new asio::io_context;
    auto* work = new asio::executor_work_guard<asio::io_context::executor_type>(
        asio::make_work_guard(*context));
    (void)work;  // never released: the thread runs until the process ends
    std::thread([context] { context->run(); }).detach();
    return context;
  }();
  return *io;
}

}  // namespace

// Blocking work reads, writes and unpacks: a thread per core (0: unknown)
// keeps the disk busy without crowding a small machine.
std::size_t blocking_pool_cap(unsigned cores) { return std::clamp<std::size_t>(cores, 2, 16); }

void spawn_task(std::function<void()> fn) { task_pool().post(std::move(fn)); }

void spawn_blocking(std::function<void()> fn) { blocking_pool().post(std::move(fn)); }

void run_after(std::chrono::steady_clock::duration delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(timer_context(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code&) mutable {
    spawn_task(std::move(fn));
  });
}

}  // namespace cv::base
