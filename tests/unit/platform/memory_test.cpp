/*
 * Checks that the reported system memory equals the MemTotal figure in /proc/meminfo, which is
 * given in KiB and so is multiplied by 1024.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/memory.hpp"

namespace {

TEST(Memory, SystemSizeMatchesTheKernelsTotal) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> kib;
      break;
    }
    meminfo.ignore(1 << 10, '\n');
  }
  ASSERT_GT(kib, 0u);
  EXPECT_EQ(cv::platform::system_memory_bytes(), kib * 1024);
}

}  // namespace
