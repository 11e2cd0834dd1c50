/*
 * Takes one update from check to install: a signed shell script is published on the fake site,
 * update_check leaves it pending, and update_install runs it in a forked child while the parent
 * waits for the file the script writes. The second test sends both commands through
 * dispatch_command and collects each reply from a future. The executable path, the pending slot
 * and TMPDIR belong to the whole process, so the tests reset what they changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "update/commands.hpp"
#include "fakes/update_site.hpp"
#include "app/dispatch.hpp"
#include "signer.hpp"
#include "support/temp_env.hpp"
#include "update/pending.hpp"
#include "update/update.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cv::update;

using cv::test::read_file;

// Polls for about ten seconds (1000 times 10 ms) and then returns either way; the caller's read of
// the file shows whether it came.
void wait_for(const fs::path& path) {
  for (int i = 0; i < 1000 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Ending the process is the point, so it happens in a forked child. The
// installer arrives through a real check against the fake update site.
TEST(UpdateInstallDeathTest, StartsTheVerifiedInstallerAndEndsWithCodeZero) {
  // The fast style forks without starting the test program again, so the child still has the
  // update that the parent's check stored in memory.
  GTEST_FLAG_SET(death_test_style, "fast");
  cv::test::TempEnv env;
  ::setenv("TMPDIR", env.root().c_str(), 1);
  cv::test::TestSigner signer;
  cv::test::UpdateSite site;
  site.route();
  set_update_source_for_tests(UpdateSource{site.manifest_url(), signer.public_key()});
  fs::create_directories(env.root() / "install");
  std::ofstream(env.root() / "install" / "uninstall") << "marker";
  set_executable_for_tests(env.root() / "install" / "corvane-launcher");
  // The script writes to a ".part" name and renames it at the end, so wait_for can't see a
  // half-written report.
  auto marker = env.root() / "installed";
  // The installer reports the modes of its folder and of itself.
  std::string script = "#!/bin/sh\nstat -c %a \"$(dirname \"$0\")\" \"$0\" > '" + marker.string() +
                       ".part'\nmv '" + marker.string() + ".part' '" + marker.string() + "'\n";
  cv::test::Release release;
  release.version = "0.6.0";
  release.installer = script;
  release.signature = signer.sign(script);
  site.publish(release);
  auto checked = update_check();
  ASSERT_TRUE(checked) << checked.error().message;

  // A successful install doesn't return. If it does return, the block prints the answer and exits
  // with 3, which fails the expected code 0.
  EXPECT_EXIT(
      {
        auto result = update_install();
        std::fprintf(stderr, "update_install returned: %s\n",
                     result ? "null" : result.error().message.c_str());
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  // The installer can still be running when the child has ended.
  wait_for(marker);
  // One line for the folder and one for the script, in the order stat was given them.
  EXPECT_EQ(read_file(marker), "700\n700\n");
  // The child worked on its own copy of the slot, so the parent's still holds the update and is
  // emptied here.
  take_pending();
  set_executable_for_tests(std::nullopt);
  ::unsetenv("TMPDIR");
}

cv::app::Reply call(std::string name) {
  // Shared with the callback, so the promise lives as long as either side needs it.
  auto answer = std::make_shared<std::promise<cv::app::Reply>>();
  auto future = answer->get_future();
  bool taken = cv::app::dispatch_command(cv::app::Call{std::move(name), cv::json::object(), {},
                                             [answer](cv::app::Reply reply) { answer->set_value(reply); }});
  EXPECT_TRUE(taken);
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return future.get();
}

TEST(UpdateRows, TheTableRunsTheUpdateCommands) {
  cv::test::TempEnv env;
  // No marker beside this executable, so the check answers null at once.
  set_executable_for_tests(env.root() / "corvane-launcher");
  auto checked = call("update_check");
  EXPECT_EQ(checked.kind, cv::app::Reply::Kind::Json);
  EXPECT_EQ(checked.body, "null");
  // The check stored nothing, so there is nothing to install and the reply is an error.
  auto installed = call("update_install");
  EXPECT_EQ(installed.kind, cv::app::Reply::Kind::Error);
  EXPECT_EQ(installed.body, "No launcher update is ready.");
  set_executable_for_tests(std::nullopt);
}

}  // namespace
