#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/spawn.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// Waits (without judging how long it took) until the condition holds.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Fields of /proc/<pid>/stat after the command name: state is [0], session [3].
std::vector<std::string> proc_stat(int pid) {
  auto text = slurp(fs::path("/proc") / std::to_string(pid) / "stat");
  auto close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// A stand-in program that writes each argument on its own line.
fs::path fake_program(const fs::path& dir, const std::string& name, const fs::path& record) {
  fs::create_directories(dir);
  auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                      << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                      << record.string() << "'\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(Spawn, RunsTheProgramWithEachArgumentAsIsAndReapsIt) {
  cv::test::TempEnv env;
  auto record = env.root() / "args.txt";
  auto program = fake_program(env.root() / "bin", "echo-args", record);
  auto pid = cv::platform::spawn_detached(program, {"two words", "$(touch x)", "a;b"});
  ASSERT_TRUE(pid) << pid.error().message;
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(slurp(record), "two words\n$(touch x)\na;b\n");
  // Reaped: no zombie stays once the child has ended.
  EXPECT_TRUE(eventually([&] { return proc_stat(*pid).empty(); }));
}

TEST(Spawn, ReportsAMissingProgram) {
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
  auto fields = proc_stat(*pid);
  ::kill(*pid, SIGKILL);
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(fields[3], std::to_string(*pid));
}

}  // namespace
