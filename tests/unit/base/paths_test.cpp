/*
 * Checks where the data, shared and config folders land as the XDG variables and HOME change.
 * data_dir keeps its first answer for the process, so the fixture resets the paths around each
 * test, and a test must change the environment before its first call. The temporary environment is
 * a member, so it is in place before SetUp runs.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/paths.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override { cv::reset_paths_for_tests(); }
  void TearDown() override { cv::reset_paths_for_tests(); }
  cv::test::TempEnv env;
};

TEST_F(DataDir, ComesFromXdgDataHomeAndIsCreatedOnFirstUse) {
  auto dir = cv::data_dir();
  EXPECT_EQ(dir, env.data() / "CorvaneLauncher");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DataDir, FallsBackToHomeWhenXdgDataHomeIsUnsetOrEmpty) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    // Without this the second pass would get the answer kept from the first.
    cv::reset_paths_for_tests();
    if (empty) {
      ::setenv("XDG_DATA_HOME", "", 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    auto dir = cv::data_dir();
    EXPECT_EQ(dir, env.home() / ".local" / "share" / "CorvaneLauncher");
    EXPECT_TRUE(fs::is_directory(dir));
  }
}

TEST_F(DataDir, FallsBackToTheCurrentFolderWithoutHome) {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  auto previous = fs::current_path();
  fs::current_path(env.root());
  auto dir = cv::data_dir();
  // The answer is a relative path, so the folder is looked for before the working folder is put
  // back.
  bool created = fs::is_directory(env.root() / "CorvaneLauncher");
  fs::current_path(previous);
  EXPECT_EQ(fs::path("CorvaneLauncher"), dir.lexically_normal());
  EXPECT_TRUE(created);
}

TEST_F(DataDir, IsComputedOncePerProcess) {
  auto first = cv::data_dir();
  ::setenv("XDG_DATA_HOME", (env.root() / "elsewhere").c_str(), 1);
  EXPECT_EQ(cv::data_dir(), first);
}

TEST_F(DataDir, AFileInTheWayIsNotReported) {
  std::ofstream(env.data() / "CorvaneLauncher") << "not a folder";
  EXPECT_EQ(cv::data_dir(), env.data() / "CorvaneLauncher");
}

TEST_F(DataDir, SharedAndConfigFolders) {
  EXPECT_EQ(cv::shared_dir(), env.home() / ".corvane");
  EXPECT_EQ(cv::config_dir(), env.config() / "CorvaneLauncher");
  ::unsetenv("XDG_CONFIG_HOME");
  // No reset comes before this call: config_dir follows the changed environment, unlike data_dir.
  EXPECT_EQ(cv::config_dir(), env.home() / ".config" / "CorvaneLauncher");
}

}  // namespace
