// The main of every test program: the tests, then the launcher's defined end,
// so work a test left running is stopped and awaited before statics go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/runtime.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int failed = RUN_ALL_TESTS();
  if (!cv::stop_runtime(std::chrono::seconds(30))) {
    std::fprintf(stderr, "Work the tests started still ran 30 s after the runtime stopped.\n");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return failed;
}
