#include "base/runtime.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace cv {
namespace {

int threads_now_raw() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The threads of this process, once a thread has been started and joined: a
// runtime that starts a helper of its own at the first thread (ThreadSanitizer
// does) has it counted before the test takes its first figure.
int threads_now() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  return threads_now_raw();
}

// Tasks that wait until the test lets them go, counting those that started.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, finished = 0;
  bool open = false;

  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      ++finished;
      changed.notify_all();
    };
  }
  void wait_started(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started >= count; });
  }
  void release_and_wait(int count) {
    std::unique_lock lock(mutex);
    open = true;
    changed.notify_all();
    changed.wait(lock, [&] { return finished == count; });
  }
};

// An idle launcher holds no pool threads: each busy task brings one, no more.
TEST(Runtime, PoolsStartThreadsOnlyForBusyTasks) {
  int before = threads_now();
  Gate gate;
  for (int i = 1; i <= 3; ++i) {
    spawn_task(gate.task());
    gate.wait_started(i);
    EXPECT_EQ(threads_now(), before + i);
  }
  gate.release_and_wait(3);
  EXPECT_EQ(run_blocking([] { return 42; }), 42);
  EXPECT_EQ(threads_now(), before + 4);
}

// Tasks beyond the cap wait for a thread to come free.
TEST(Runtime, TheBlockingPoolStopsAtItsCap) {
  int cap = static_cast<int>(blocking_pool_cap(std::thread::hardware_concurrency()));
  int before = threads_now();
  Gate gate;
  for (int i = 0; i < cap + 2; ++i) spawn_blocking(gate.task());
  gate.wait_started(cap);
  EXPECT_EQ(threads_now(), before + cap);
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started, cap);
  }
  gate.release_and_wait(cap + 2);
}

// Every blocking thread busy with work that asks the blocking pool for more:
// the inner work runs in place instead of waiting for a thread of its own pool.
TEST(Runtime, BlockingWorkAskedForFromTheBlockingPoolRunsInPlace) {
  int cap = static_cast<int>(blocking_pool_cap(std::thread::hardware_concurrency()));
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, done = 0;
  for (int i = 0; i < cap; ++i)
    spawn_blocking([&] {
      {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return started == cap; });
      }
      int inner = run_blocking([] { return 1; });
      std::lock_guard lock(mutex);
      done += inner;
      changed.notify_all();
    });
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return done == cap; }))
      << done << " of " << cap << " ended: the others wait for a thread of their own pool";
}

// The end runs in a child process of its own: it is once per process.
class RuntimeDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A wait of each kind ends at the stop, every thread is joined, and nothing
// new runs afterwards; blocking work asked for then runs in place.
TEST_F(RuntimeDeathTest, StopEndsTheWaitsJoinsTheThreadsAndTakesNoMoreWork) {
  EXPECT_EXIT(
      {
        std::atomic<int> waiting{0};
        std::atomic<int> ended{0};
        spawn_task([&] {
          ++waiting;
          if (!pause_unless_stopping(std::chrono::hours(1))) ++ended;
        });
        start_thread([&] {
          ++waiting;
          pollfd stop{stop_fd(), POLLIN, 0};
          if (::poll(&stop, 1, -1) == 1) ++ended;
        });
        run_after(std::chrono::milliseconds(0), [&] { ++ended; });
        run_after(std::chrono::hours(1), [] { std::_Exit(4); });
        while (waiting < 2 || ended < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!stop_runtime(std::chrono::seconds(30))) std::_Exit(2);
        if (ended != 3 || !stopping()) std::_Exit(3);
        spawn_task([] { std::_Exit(5); });
        spawn_blocking([] { std::_Exit(5); });
        start_thread([] { std::_Exit(5); });
        run_after(std::chrono::milliseconds(0), [] { std::_Exit(5); });
        if (run_blocking([] { return 7; }) != 7) std::_Exit(6);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Work that ignores the stop is not waited for past the bound.
TEST_F(RuntimeDeathTest, StopSaysSoWhenWorkOutlastsTheBound) {
  EXPECT_EXIT(
      {
        std::mutex mutex;
        std::condition_variable never;
        std::atomic<bool> waiting{false};
        spawn_task([&] {
          std::unique_lock lock(mutex);
          waiting = true;
          never.wait(lock, [] { return false; });
        });
        while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::_Exit(stop_runtime(std::chrono::milliseconds(200)) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Runtime, BlockingPoolCapFollowsTheCores) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 2}, {1, 2}, {4, 4}, {15, 15}, {16, 16}, {96, 16}};
  for (const auto& [cores, cap] : cases) EXPECT_EQ(blocking_pool_cap(cores), cap) << cores;
}

}  // namespace
}  // namespace cv
