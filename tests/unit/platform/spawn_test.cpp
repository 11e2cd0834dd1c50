/*
 * Starts real child processes and checks how they are launched, reaped and left running. Process
 * state is read from /proc, where a missing entry means that the child has been reaped. Children
 * from spawn_detached are reaped without the test waiting for them, while one from spawn_process
 * is collected by wait_for_child. The end of the runtime is tried in a death test, since it has to
 * happen in a process of its own.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/runtime.hpp"
#include "platform/spawn.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::test::eventually;
using cv::test::fake_program;
using cv::test::read_file;

// Fields of /proc/<pid>/stat after the command name: state is [0], session [3].
std::vector<std::string> proc_stat(int pid) {
  auto text = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  // The command name stands in parentheses and may itself hold spaces or a ")", so the split
  // starts after the last one. Text without any gives an empty list.
  auto close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

TEST(Spawn, RunsTheProgramWithEachArgumentAsIsAndReapsIt) {
  cv::test::TempEnv env;
  auto record = env.root() / "args.txt";
  auto program = fake_program(env.root() / "bin", "echo-args", record);
  auto pid = cv::platform::spawn_detached(program, {"two words", "$(touch x)", "a;b"});
  ASSERT_TRUE(pid) << pid.error().message;
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(read_file(record), "two words\n$(touch x)\na;b\n");
  // Reaped: no zombie stays once the child has ended.
  EXPECT_TRUE(eventually([&] { return proc_stat(*pid).empty(); }));
}

TEST(Spawn, ReportsAMissingProgram) {
  // A bare name goes through the PATH search and a path with a slash does not. Both have to fail
  // in the call itself, not as a child that exits.
  for (std::string program : {"cv-no-such-program", "/nonexistent/cv-program"}) {
    SCOPED_TRACE(program);
    auto got = cv::platform::spawn_detached(program, {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "No such file or directory (os error 2)");
  }
}

TEST(Spawn, NewSessionPutsTheChildInItsOwnSession) {
  auto pid = cv::platform::spawn_detached("sleep", {"30"}, {.new_session = true});
  ASSERT_TRUE(pid);
  // Read before the kill, while the child still has its entry.
  auto fields = proc_stat(*pid);
  ::kill(*pid, SIGKILL);
  ASSERT_GE(fields.size(), 4u);
  // A session leader's session id is its own pid.
  EXPECT_EQ(fields[3], std::to_string(*pid));
}

TEST(Spawn, WaitForChildGivesTheWaitStatus) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto pid = cv::platform::spawn_process("/bin/sh", {"-c", "exit 3"}, actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_TRUE(pid) << pid.error().message;
  auto status = cv::platform::wait_for_child(*pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  EXPECT_FALSE(cv::platform::wait_for_child(*pid)) << "reaped once";
}

// The launcher's end: the waiter of a child that runs on ends and is joined,
// and the child goes on.
TEST(SpawnDeathTest, TheEndLeavesAChildRunningAndJoinsItsWaiter) {
  // This style runs the test binary afresh for the death test, so its child is not forked from a
  // process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 means the spawn failed, and 1 that the runtime did not end in ten seconds or the
  // child was gone. Signal 0 only asks whether the pid exists.
  EXPECT_EXIT(
      {
        auto pid = cv::platform::spawn_detached("sleep", {"60"});
        if (!pid) std::_Exit(2);
        bool ended = cv::stop_runtime(std::chrono::seconds(10));
        bool running = ::kill(*pid, 0) == 0;
        ::kill(*pid, SIGKILL);
        std::_Exit(ended && running ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
