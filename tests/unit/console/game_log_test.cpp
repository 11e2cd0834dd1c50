/*
 * Checks the console log that is kept for each game id. Appended lines have known secrets masked,
 * are held up to a cap and go out as "game-log" events; they are read back through a function or
 * the command of the same name. A recorder or a fixed clock must be set up before the call it
 * observes, since events and time stamps are made during that call.
 */
#include "console/game_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/commands.hpp"
#include "console/redaction.hpp"
#include "console_support.hpp"
#include "unit/app/calls.hpp"

namespace {

using Lines = std::vector<std::string>;

Lines numbered(int from, int to) {
  Lines out;
  for (int i = from; i < to; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

TEST(GameLog, KeepsTheLast5000LinesInOrder) {
  for (int i = 0; i < 6000; i += 500) cv::console::append_game_log("big", numbered(i, i + 500));
  auto kept = cv::console::get_game_log("big");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), cv::console::kKeptLines);
  EXPECT_EQ(kept->front(), "line 1000");
  EXPECT_EQ(kept->back(), "line 5999");
  EXPECT_EQ(*cv::console::get_game_log("other"), Lines{});
}

TEST(GameLog, CapAppliesWithinOneAppend) {
  std::deque<std::string> queue{"old"};
  cv::console::keep_log_lines(numbered(0, 5001), queue);
  ASSERT_EQ(queue.size(), cv::console::kKeptLines);
  EXPECT_EQ(queue.front(), "line 1");
}

TEST(GameLog, NeverRanAnswersAnEmptyList) {
  auto kept = cv::console::get_game_log("never-ran");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->empty());
}

TEST(GameLog, BatchesAndResetAsEvents) {
  console_test::LogEvents events;
  cv::console::append_game_log("a", {"one", "two"});
  cv::console::append_game_log("a", {});  // nothing kept, nothing sent
  cv::console::reset_game_log("a");
  cv::console::append_game_log("a", {"three"});

  auto sent = events.taken();
  // Four calls but three events, because the empty append sends none. The reset sends its own,
  // with no lines and a reset flag.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].dump(), R"({"id":"a","lines":["one","two"]})");
  EXPECT_EQ(sent[1].dump(), R"({"id":"a","lines":[],"reset":true})");
  EXPECT_EQ(sent[2].dump(), R"({"id":"a","lines":["three"]})");
  EXPECT_EQ(*cv::console::get_game_log("a"), Lines{"three"});
}

TEST(GameLog, TheCommandAnswersTheKeptLines) {
  // Markup comes back exactly as the game wrote it; the log doesn't escape it.
  cv::console::append_game_log("cmd", {"first", "<b>second</b>"});
  EXPECT_EQ(cv::test::invoke("get_game_log", cv::json{{"id", "cmd"}}),
            cv::test::ok(R"(["first","<b>second</b>"])"));
  EXPECT_EQ(cv::test::invoke("get_game_log", cv::json{{"id", "nobody"}}), cv::test::ok("[]"));
}

TEST(GameLog, ResetOfAnUnknownInstanceMakesAnEmptyEntry) {
  console_test::LogEvents events;
  cv::console::reset_game_log("fresh");
  EXPECT_EQ(*cv::console::get_game_log("fresh"), Lines{});
  // Even with nothing to clear, a reset is announced once.
  ASSERT_EQ(events.taken().size(), 1u);
}

TEST(GameLog, LauncherLinesCarryTheLocalTime) {
  console_test::FixedClock clock;
  cv::console::add_launcher_line("a", "Game closed");
  EXPECT_EQ(*cv::console::get_game_log("a"), Lines{"[06:03:53] [Launcher] Game closed"});
  EXPECT_EQ(cv::console::clock_text(console_test::fixed_time() + std::chrono::hours(5)), "11:03:53");
}

TEST(GameLog, KnownGameTokenNeverReachesTheConsole) {
  console_test::LogEvents events;
  cv::console::add_secret("eyJhbGciOiJIUzI1NiJ9.secret-game-token");
  cv::console::add_secret("short");  // too short to mask safely
  cv::console::append_game_log(
      "a", {"(Session ID is token:eyJhbGciOiJIUzI1NiJ9.secret-game-token:uuid)", "a short word"});
  const Lines expected{"(Session ID is token:<redacted>:uuid)", "a short word"};
  // The log and the event are both compared, since a token masked in only one of them would still
  // get out through the other. The text around the token stays.
  EXPECT_EQ(*cv::console::get_game_log("a"), expected);
  ASSERT_EQ(events.taken().size(), 1u);
  EXPECT_EQ(events.taken()[0]["lines"].get<Lines>(), expected);
}

}  // namespace
