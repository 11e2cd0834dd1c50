#include <gtest/gtest.h>

#include "play/running_games.hpp"

namespace {

TEST(RunningGames, AddQueryRemove) {
  EXPECT_FALSE(cv::any_running());
  EXPECT_FALSE(cv::is_running("a"));
  EXPECT_EQ(cv::running_pid("a"), std::nullopt);

  cv::add_running_game({"a", 10});
  cv::add_running_game({"b", 20});
  cv::add_running_game({"a", 30});  // the launch never lets this happen; removal still copes
  EXPECT_TRUE(cv::any_running());
  EXPECT_TRUE(cv::is_running("a"));
  EXPECT_FALSE(cv::is_running("A"));
  EXPECT_FALSE(cv::is_running("a "));
  EXPECT_EQ(cv::running_ids(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(cv::running_pid("a"), 10u);

  cv::remove_running_game("a");
  EXPECT_FALSE(cv::is_running("a"));
  EXPECT_EQ(cv::running_ids(), std::vector<std::string>{"b"});
  cv::remove_running_game("nobody");
  EXPECT_TRUE(cv::any_running());
  cv::remove_running_game("b");
  EXPECT_FALSE(cv::any_running());
}

}  // namespace
