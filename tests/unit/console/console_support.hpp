#pragma once
// Shared by the console tests: a fixed console clock and a recorder of the
// "game-log" events.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "console/game_log.hpp"
#include "support/events.hpp"

namespace console_test {

// 06:03:53 UTC on a day of 2026; the zone is set to UTC so the local time is known.
inline std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::from_time_t(1797660233);
}

struct FixedClock {
  FixedClock() {
    setenv("TZ", "UTC", 1);
    tzset();
    cv::console::set_console_clock([] { return fixed_time(); });
  }
  ~FixedClock() { cv::console::set_console_clock({}); }
};

// The "game-log" payloads sent while it lives.
struct LogEvents : cv::test::EventRecorder {
  std::vector<cv::ordered_json> taken() { return payloads("game-log"); }
};

}  // namespace console_test
