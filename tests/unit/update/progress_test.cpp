/*
 * Tests the counter that turns downloaded pieces into "update" events. It is fed lists of piece
 * lengths with the announced total, and the events caught by a recorder are compared as text. The
 * counter adds up the lengths itself, so each list is one download from its start.
 */
#include <gtest/gtest.h>

#include "support/events.hpp"
#include "update/progress.hpp"

namespace {

using cv::update::update_progress;

struct Piece {
  std::size_t length;
  std::optional<std::uint64_t> total;
};

// The recorder has to exist before the first piece is counted, or that piece's event would be
// missed.
std::vector<std::string> events_for(const std::vector<Piece>& pieces) {
  cv::test::EventRecorder recorder;
  auto counter = update_progress("0.6.0");
  for (const auto& piece : pieces) counter(piece.length, piece.total);
  std::vector<std::string> sent;
  for (const auto& [name, payload] : recorder.all()) sent.push_back(name + " " + payload.dump());
  return sent;
}

std::string event(std::uint64_t done, std::uint64_t total) {
  return "update {\"done\":" + std::to_string(done) + ",\"total\":" + std::to_string(total) +
         ",\"version\":\"0.6.0\"}";
}

TEST(UpdateProgress, SendsOneEventPerWholePercentOfTheAnnouncedSize) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::vector<std::string> expected;
  };
  std::vector<Piece> bytes_of_200(200, Piece{1, 200});
  std::vector<std::string> every_second;
  // One byte of 200 is half a percent, so each second byte completes a whole one: 2, 4, up to 200,
  // which makes 100 events.
  for (std::uint64_t done = 2; done <= 200; done += 2) every_second.push_back(event(done, 200));
  // 5 of 1000 is 0 percent and sends nothing, 10 is 1 percent, and the jump to 1000 sends a single
  // event. In the last case the sum is 2^63, half of the total; multiplying it by 100 would not
  // fit in 64 bits.
  const std::vector<Case> cases = {
      {"no size announced", {{4096, std::nullopt}, {4096, std::nullopt}}, {}},
      {"below one percent, then jumps",
       {{5, 1000}, {5, 1000}, {990, 1000}},
       {event(10, 1000), event(1000, 1000)}},
      {"single bytes of 200", bytes_of_200, every_second},
      {"an announced size of 0", {{5, 0}, {0, 0}, {1, 0}}, {event(5, 0), event(6, 0)}},
      {"sizes beyond 64 bits times 100",
       {{1, UINT64_MAX}, {static_cast<std::size_t>(UINT64_MAX / 2), UINT64_MAX}},
       {event(1 + UINT64_MAX / 2, UINT64_MAX)}},
  };
  for (const auto& c : cases) EXPECT_EQ(events_for(c.pieces), c.expected) << c.what;
}

}  // namespace
