#pragma once
// A point a job's thread stops at until the test opens it (a fake's answer
// held so a job is mid-way), and the test's wait for the first to get there.
// Both waits give up after kHangLimit, so a fault fails its test instead of
// holding the suite.
#include <condition_variable>
#include <mutex>

#include "support/hang_guard.hpp"

namespace cv::test {

class Gate {
 public:
  // Called by the job: notes it got here, then waits for open.
  void pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kHangLimit, [&] { return opened_; });
  }
  // False when no job reached it in time.
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangLimit, [&] { return reached_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false, opened_ = false;
};

}  // namespace cv::test
