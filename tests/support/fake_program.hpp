#pragma once
// Stand-in programs for tests that start other programs, and a wait for what
// they leave behind. The wait sleeps on the calling thread; no locks.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace cv::test {

// Writes dir/name, a shell script that records each argument on its own line
// in record (written whole, through record.part), and returns its path.
std::filesystem::path fake_program(const std::filesystem::path& dir, const std::string& name,
                                   const std::filesystem::path& record);

// Waits (without judging how long it took) until the condition holds.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace cv::test
