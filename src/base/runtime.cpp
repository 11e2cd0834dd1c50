#include "base/runtime.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// asio completes each handler inside a fence, which ThreadSanitizer cannot
// follow (GCC says so once per handler type); its scheduler's own locks order
// the handlers. Only what these headers inline is kept quiet.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif

namespace cv::inline base {
namespace {

using Clock = std::chrono::steady_clock;

// Everything that runs through the runtime is counted here, so the end can
// await it; once stopped, nothing new is let in.
struct Work {
  std::mutex mutex;
  std::condition_variable idle;        // running fell to 0
  std::condition_variable stopped_cv;  // stopped turned true
  std::size_t running = 0;
  // Written under the mutex; read without it by stopping(), which every
  // transfer asks many times a second.
  std::atomic<bool> stopped{false};
  // Readable once stopped, for waits in poll().
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  bool enter() {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    ++running;
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--running == 0) idle.notify_all();
  }
};

// Never destroyed: the last threads to end still leave() it, and stop_fd
// stays valid to the very end.
Work& work() {
  static auto* w = new Work;
  return *w;
}

thread_local bool blocking_thread = false;

// asio's own scheduler, run by threads that are started as the work needs
// them: an idle launcher holds none, a busy one no more than the cap.
class GrowingPool {
 public:
  GrowingPool(std::size_t cap, bool blocking) : cap_(cap), blocking_(blocking) {}
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  bool post(std::function<void()> fn) {
    if (!work().enter()) return false;
    {
      std::lock_guard lock(mutex_);
      ++unfinished_;
      if (unfinished_ > threads_.size() && threads_.size() < cap_) {
        try {
          threads_.emplace_back([this] {
            blocking_thread = blocking_;
            io_.run();
          });
        } catch (const std::system_error&) {
          // The threads already running take it; with none, nothing would.
          if (threads_.empty()) {
            --unfinished_;
            work().leave();
            throw;
          }
        }
      }
    }
    asio::post(io_, [this, fn = std::move(fn)] {
      struct Finished {
        GrowingPool* pool;
        ~Finished() {
          {
            std::lock_guard lock(pool->mutex_);
            --pool->unfinished_;
          }
          work().leave();
        }
      } finished{this};
      fn();
    });
    return true;
  }

  // Once no task is left: the threads leave asio's loop and are joined.
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    work_.reset();
    for (auto& thread : threads) thread.join();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::mutex mutex_;
  std::size_t cap_;
  bool blocking_;
  std::vector<std::thread> threads_;
  std::size_t unfinished_ = 0;  // posted and not yet done
};

// Never destroyed, like work(): a pool outlives every task it ran.
GrowingPool& task_pool() {
  static auto* pool = new GrowingPool(kTaskPoolCap, false);
  return *pool;
}

GrowingPool& blocking_pool() {
  static auto* pool =
      new GrowingPool(blocking_pool_cap(std::thread::hardware_concurrency()), true);
  return *pool;
}

// The io_context of every run_after timer and the one thread that runs it.
struct Timers {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
  std::thread thread;
};

std::mutex timers_mutex;
Timers* timers = nullptr;  // made on first use, never destroyed

// The timers, started on first use; none once stopping.
Timers* running_timers() {
  std::lock_guard lock(timers_mutex);
  if (!timers) {
    std::lock_guard stop_lock(work().mutex);
    if (work().stopped) return nullptr;
    auto* made = new Timers;
    made->thread = std::thread([made] { made->io.run(); });
    timers = made;
  }
  return timers;
}

// Pending delays are dropped: their work would only start after the end.
void stop_timers() {
  std::lock_guard lock(timers_mutex);
  if (!timers) return;
  timers->io.stop();
  if (timers->thread.joinable()) timers->thread.join();
}

// The threads of start_thread; never destroyed, like work().
ThreadGroup& threads() {
  static auto* group = new ThreadGroup;
  return *group;
}

}  // namespace

// Blocking work reads, writes and unpacks: a thread per core (0: unknown)
// keeps the disk busy without crowding a small machine.
std::size_t blocking_pool_cap(unsigned cores) { return std::clamp<std::size_t>(cores, 2, 16); }

void spawn_task(std::function<void()> fn) { (void)task_pool().post(std::move(fn)); }

void spawn_blocking(std::function<void()> fn) { (void)blocking_pool().post(std::move(fn)); }

namespace detail {
bool on_blocking_pool() { return blocking_thread; }
bool post_blocking(std::function<void()> fn) { return blocking_pool().post(std::move(fn)); }
}  // namespace detail

void run_after(std::chrono::steady_clock::duration delay, std::function<void()> fn) {
  Timers* t = running_timers();
  if (!t) return;
  auto timer = std::make_shared<asio::steady_timer>(t->io, delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code&) mutable {
    spawn_task(std::move(fn));
  });
}

struct ThreadGroup::State {
  struct Entry {
    std::thread thread;
    bool ended = false;
  };
  std::mutex mutex;
  std::list<Entry> entries;

  void join_ended() {
    for (auto it = entries.begin(); it != entries.end();) {
      if (!it->ended) {
        ++it;
        continue;
      }
      it->thread.join();
      it = entries.erase(it);
    }
  }
};

ThreadGroup::ThreadGroup() : state_(std::make_unique<State>()) {}

ThreadGroup::~ThreadGroup() { join(); }

void ThreadGroup::start(std::function<void()> fn) {
  State& state = *state_;
  std::lock_guard lock(state.mutex);
  state.join_ended();
  auto entry = state.entries.emplace(state.entries.end());
  try {
    // The body marks its entry under the same lock, so only after it is filled in.
    entry->thread = std::thread([fn = std::move(fn), entry, &state]() mutable {
      fn();
      fn = nullptr;  // what it holds goes before the thread counts as ended
      std::lock_guard lock(state.mutex);
      entry->ended = true;
    });
  } catch (const std::system_error&) {
    state.entries.erase(entry);
    throw;
  }
}

bool ThreadGroup::join_ended() {
  std::lock_guard lock(state_->mutex);
  state_->join_ended();
  return state_->entries.empty();
}

void ThreadGroup::join() {
  std::list<State::Entry> all;
  {
    std::lock_guard lock(state_->mutex);
    all.swap(state_->entries);
  }
  for (auto& entry : all) entry.thread.join();
}

void start_thread(std::function<void()> fn) {
  if (!work().enter()) return;
  try {
    threads().start([fn = std::move(fn)]() mutable {
      fn();
      fn = nullptr;  // what it holds goes before the work counts as done
      work().leave();
    });
  } catch (const std::system_error&) {
    work().leave();
    throw;
  }
}

bool stopping() { return work().stopped.load(); }

bool pause_unless_stopping(std::chrono::steady_clock::duration length) {
  auto& w = work();
  std::unique_lock lock(w.mutex);
  return !w.stopped_cv.wait_for(lock, length, [&] { return w.stopped.load(); });
}

int stop_fd() { return work().fd; }

bool stop_runtime(std::chrono::steady_clock::duration bound) {
  const auto deadline = Clock::now() + bound;
  auto& w = work();
  {
    std::lock_guard lock(w.mutex);
    w.stopped = true;
  }
  w.stopped_cv.notify_all();
  const std::uint64_t one = 1;
  (void)!::write(w.fd, &one, sizeof one);
  stop_timers();
  {
    std::unique_lock lock(w.mutex);
    if (!w.idle.wait_until(lock, deadline, [&] { return w.running == 0; })) return false;
  }
  // Nothing runs any more: what is left of each thread is its return.
  task_pool().join();
  blocking_pool().join();
  threads().join();
  return true;
}

}  // namespace cv::base
