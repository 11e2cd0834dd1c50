#pragma once
// Tests on a mount of their own (a small tmpfs, a FUSE disk). Where the mount
// cannot be set up, a CI run (CI=true, root, /dev/fuse) fails the test;
// elsewhere it skips with the reason.
#include <cstdlib>
#include <string_view>

namespace cv::test {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace cv::test

// In a test body or a fixture's SetUp; disk has mounted() and why().
#define CV_NEED_MOUNT(disk)                                                      \
  do {                                                                           \
    if (!(disk).mounted()) {                                                     \
      if (::cv::test::in_ci()) FAIL() << "could not mount: " << (disk).why();    \
      GTEST_SKIP() << "could not mount: " << (disk).why();                       \
    }                                                                            \
  } while (false)
