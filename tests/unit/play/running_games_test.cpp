/*
 * Adds, asks for and removes games by exact id in one list shared by the whole process, so each
 * step builds on the last and the list must be empty again at the end.
 */
#include <gtest/gtest.h>

#include "mc/running_games.hpp"

namespace {

TEST(RunningGames, AddQueryRemove) {
  EXPECT_FALSE(cv::mc::any_running());
  EXPECT_FALSE(cv::mc::is_running("a"));
  EXPECT_EQ(cv::mc::running_pid("a"), std::nullopt);

  cv::mc::add_running_game({"a", 10});
  cv::mc::add_running_game({"b", 20});
  cv::mc::add_running_game({"a", 30});  // the launch never lets this happen; removal still copes
  EXPECT_TRUE(cv::mc::any_running());
  EXPECT_TRUE(cv::mc::is_running("a"));
  EXPECT_FALSE(cv::mc::is_running("A"));
  EXPECT_FALSE(cv::mc::is_running("a "));
  EXPECT_EQ(cv::mc::running_ids(), (std::vector<std::string>{"a", "b", "a"}));
  // The entry added first answers, so 10 and not 30.
  EXPECT_EQ(cv::mc::running_pid("a"), 10u);

  // One call takes out both entries.
  cv::mc::remove_running_game("a");
  EXPECT_FALSE(cv::mc::is_running("a"));
  EXPECT_EQ(cv::mc::running_ids(), std::vector<std::string>{"b"});
  cv::mc::remove_running_game("nobody");
  EXPECT_TRUE(cv::mc::any_running());
  cv::mc::remove_running_game("b");
  EXPECT_FALSE(cv::mc::any_running());
}

}  // namespace
