// Running a child to its end with both streams captured.
#include "platform/capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "base/runtime.hpp"
#include "mc/install_version.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

TEST(RunCaptured, BothStreamsWorkingFolderStdinAndExitCodes) {
  cv::test::TempEnv env;
  struct Case {
    std::string script;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"printf 'a\\nb'; printf 'c' >&2; exit 3", 3, "a\nb", "c"},
      {"pwd", 0, env.root().string() + "\n", ""},
      // stdin is the null device: reading it ends at once.
      {"cat; echo done", 0, "done\n", ""},
      {"kill -TERM $$", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    auto run = cv::platform::run_captured("/bin/sh", {"-c", c.script}, env.root());
    ASSERT_TRUE(run) << c.script << ": " << run.error().message;
    EXPECT_EQ(run->exit_code, c.code) << c.script;
    EXPECT_EQ(run->out, c.out) << c.script;
    EXPECT_EQ(run->err, c.err) << c.script;
  }
}

// A child that fills one pipe while nobody reads the other would never end.
TEST(RunCaptured, LargeOutputOnBothStreamsIsDrainedWhole) {
  cv::test::TempEnv env;
  auto run = cv::platform::run_captured(
      "/bin/sh", {"-c", "head -c 1048576 /dev/zero >&2; head -c 2097152 /dev/zero; exit 0"},
      env.root());
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out.size(), 2097152u);
  EXPECT_EQ(run->err.size(), 1048576u);
}

TEST(RunCaptured, StartFailuresAreTheSystemsText) {
  cv::test::TempEnv env;
  auto missing = cv::platform::run_captured("/no/such/java", {}, env.root());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  auto no_folder = cv::platform::run_captured("/bin/sh", {"-c", "true"}, env.root() / "absent");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");
  auto installer = cv::mc::run_loader_installer("/no/such/java", "x.jar", env.root());
  ASSERT_FALSE(installer);
  EXPECT_EQ(installer.error().message, "No such file or directory (os error 2)");
}

// The launcher's end kills a program that would run on (an installer), so the
// blocking task that waits for it ends within the bound.
TEST(RunCapturedDeathTest, TheEndKillsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> code{-1};
        cv::spawn_blocking([&] {
          auto run = cv::platform::run_captured("/bin/sh", {"-c", "exec sleep 60"}, "/");
          code = run ? run->exit_code : -2;
        });
        bool ended = cv::stop_runtime(std::chrono::seconds(10));
        std::_Exit(ended && code == 128 + 9 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
