#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace cv {
namespace {

int threads_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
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

TEST(Runtime, BlockingPoolCapFollowsTheCores) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 2}, {1, 2}, {4, 4}, {15, 15}, {16, 16}, {96, 16}};
  for (const auto& [cores, cap] : cases) EXPECT_EQ(blocking_pool_cap(cores), cap) << cores;
}

}  // namespace
}  // namespace cv
