#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

namespace cv::shell {
namespace {

// Seconds after the first end of the page, and whether it starts again then.
TEST(PageRestarts, AFewWithinTheSpanThenNoneUntilTheOldestHasPassed) {
  using namespace std::chrono;
  const steady_clock::time_point start{};
  struct Case {
    int second;
    bool restarts;
  } cases[] = {
      {0, true},    {1, true},    {2, true},     {3, false},  // a page that dies as it starts
      {119, false}, {120, true},  {121, true},   {122, true}, {200, false},
      {600, true},
  };
  PageRestarts restarts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(may_restart_page(restarts, start + seconds(c.second)), c.restarts);
  }
}

}  // namespace
}  // namespace cv::shell
