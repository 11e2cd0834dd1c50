#pragma once
// The async runtime: one pool of threads for command tasks and one for
// blocking work (file scans, archive copies, installer runs), the timers, and
// the few long-lived threads of the process (a game's exit watch and output,
// the now-playing bridge). Each pool starts a thread only when a task finds
// every thread it has busy, up to its cap, and keeps it for later tasks.
// Commands are written as plain blocking functions; "async" means they run on
// the task pool, off the main thread. No task waits for another task of its
// own pool: work done side by side goes to the transfer layer (net) or to the
// blocking pool.
//
// The end of the process: main calls stop_runtime once, before it returns.
// From then on nothing new starts, long waits end early (stopping(),
// pause_unless_stopping, stop_fd), transfers stop, and every task and thread
// of the runtime is awaited and joined, so no static is destroyed under one.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>

namespace cv::inline base {

// Commands block on the network and on the player (a sign-in waits minutes),
// not on the processor, so the task pool's cap is wide enough that long waits
// never starve short calls whatever the machine.
inline constexpr std::size_t kTaskPoolCap = 64;

// Starts fn on the task pool and returns at once; once the runtime stops, fn
// is dropped unrun.
void spawn_task(std::function<void()> fn);

// Starts fn on the blocking pool and returns at once; dropped once stopping.
void spawn_blocking(std::function<void()> fn);

// Starts fn on the task pool once delay has passed, and returns at once. No
// pool thread waits meanwhile: one timer thread, started on first use, holds
// every pending delay. Pending delays are dropped when the runtime stops.
void run_after(std::chrono::steady_clock::duration delay, std::function<void()> fn);

// Starts fn on a thread of its own, for work that lives as long as what it
// watches. Throws std::system_error when no thread can start, as std::thread
// does; once stopping, fn is dropped unrun.
void start_thread(std::function<void()> fn);

namespace detail {
bool on_blocking_pool();
// spawn_blocking that says whether the pool took fn.
bool post_blocking(std::function<void()> fn);
}  // namespace detail

// Runs fn on the blocking pool and waits for its result. Called from the
// blocking pool itself, or once stopping, fn runs on the calling thread: a
// blocking task never waits for a thread of its own pool.
template <class F>
auto run_blocking(F&& fn) -> decltype(fn()) {
  if (detail::on_blocking_pool()) return fn();
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::forward<F>(fn));
  auto result = task->get_future();
  if (!detail::post_blocking([task] { (*task)(); })) (*task)();
  return result.get();
}

// Starts fn on the task pool and returns at once; the future gives its
// result. Dropping the future leaves fn to finish on its own; once stopping,
// fn is dropped unrun and the future holds std::future_error.
template <class F>
auto start_task(F&& fn) -> std::future<decltype(fn())> {
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::forward<F>(fn));
  auto result = task->get_future();
  spawn_task([task] { (*task)(); });
  return result;
}

// True once stop_runtime has begun.
bool stopping();

// Sleeps for length, less when the runtime stops meanwhile. False when it
// has stopped.
bool pause_unless_stopping(std::chrono::steady_clock::duration length);

// A descriptor that turns readable (POLLIN) once the runtime stops and stays
// so, for waits in poll(). Never closed.
int stop_fd();

// The end of the runtime, called once by main before it returns: the pools,
// the timers and start_thread take no more work, stopping() turns true, and
// every task and thread started through the runtime is awaited up to bound
// and joined. False when some still ran after bound: the caller must then end
// the process without destroying its static objects (std::_Exit).
bool stop_runtime(std::chrono::steady_clock::duration bound);

// Threads that are joined together. start runs fn on a thread of its own
// (throwing std::system_error when none can start) and first joins those that
// have ended, so the group holds about as many as are running. Thread-safe.
class ThreadGroup {
 public:
  ThreadGroup();
  ~ThreadGroup();  // joins every thread
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  void start(std::function<void()> fn);
  // Joins those that have ended; true when none is left running.
  bool join_ended();
  // Waits for every thread and joins it.
  void join();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The most threads the blocking pool has on a machine with this many cores
// (0: unknown).
std::size_t blocking_pool_cap(unsigned cores);

}  // namespace cv::base
