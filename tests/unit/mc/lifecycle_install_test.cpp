// The install command end to end against the loopback mirror of the game's servers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "app/commands.hpp"
#include "fakes/game_mirror.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/commands.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/install_version.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "platform/trash.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/progress.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

// Runs real installs against a local mirror that has 1.20.1 published. The mirror, the retry sleep
// and the trash are set up for each test and cleared after it.
class InstallCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    // Retries follow at once, so a test with failing requests doesn't sit through real pauses.
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
    previous_trash = cv::platform::set_trash([](const fs::path& path) {
      fs::remove_all(path);
      return 0;
    });
    mirror.route();
    mirror.publish_version(cv::test::fixture("versions/1.20.1.json"), cv::test::fixture("assets/1.12.trimmed.json"));
  }
  void TearDown() override {
    cv::platform::set_trash(previous_trash);
    cv::net::set_retry_sleep(nullptr);
    cv::net::clear_routes();
    cv::reset_paths_for_tests();
  }
  // Taking the recorded events also empties the recorder, so each call gives only the stages since
  // the last one.
  std::vector<std::string> take_stages() {
    std::vector<std::string> stages;
    for (const auto& p : progress.take()) stages.push_back(p["stage"]);
    return stages;
  }

  cv::test::TempEnv env;
  cv::test::GameMirror mirror;
  cv::platform::TrashFn previous_trash;
  cv::test::ProgressRecorder progress;
};

TEST_F(InstallCommand, CreateInstallThenDelete) {
  auto made = cv::app::create_instance("Vanilla", "1.20.1", "vanilla", "");
  ASSERT_TRUE(made) << made.error().message;
  const std::string id = (*made)["id"];

  // Creation downloads nothing; the game files come with this separate call, which finds the
  // version in the saved record.
  auto installed = cv::mc::install_instance(id);
  ASSERT_TRUE(installed) << installed.error().message;
  auto seen = take_stages();
  ASSERT_FALSE(seen.empty());
  // Only the first and last stages are fixed, which leaves the steps between free to change.
  EXPECT_EQ(seen.front(), "Checking game files");
  EXPECT_EQ(seen.back(), "Ready");
  // The profile is empty until an install succeeds; for vanilla it then holds the version's own
  // name.
  EXPECT_EQ(cv::mc::load_instance(id)->profile, "1.20.1");
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());

  ASSERT_TRUE(cv::mc::delete_instance(id));
  EXPECT_FALSE(fs::exists(*cv::instance_dir(id)));
  EXPECT_EQ(cv::mc::install_instance(id).error().message, "That instance no longer exists.");
  // An install refused for a missing instance sends no progress at all, not even "Stopped".
  EXPECT_TRUE(take_stages().empty());
}

TEST_F(InstallCommand, AFailedInstallEndsStoppedWithItsMessageAndCanBeRetried) {
  // Creation checks only that the version can serve as a name, so 9.9.9 passes here and fails when
  // the install looks it up.
  auto made = cv::mc::new_instance("Unknown", "9.9.9", "vanilla", "");
  ASSERT_TRUE(made);
  auto failed = cv::mc::install_instance(made->id);
  ASSERT_FALSE(failed);
  // The version check's own sentence reaches the player unchanged.
  EXPECT_NE(failed.error().message.find("9.9.9"), std::string::npos) << failed.error().message;
  auto seen = take_stages();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "Stopped");
  // A failed install leaves the profile empty, so the instance isn't taken for an installed one.
  EXPECT_EQ(cv::mc::load_instance(made->id)->profile, "");

  // The same instance is corrected and tried again, which works only if the failed attempt let its
  // mark go.
  ASSERT_TRUE(cv::mc::update_instance(made->id, [](cv::mc::Instance& i) { i.version = "1.20.1"; }));
  EXPECT_TRUE(cv::mc::install_instance(made->id));
  EXPECT_EQ(take_stages().back(), "Ready");
}

TEST_F(InstallCommand, AStalledInstallDoesNotHoldAnotherInstance) {
  mirror.publish_version(cv::test::fixture("versions/1.12.2.json"), cv::test::fixture("assets/1.12.trimmed.json"));
  // A library only 1.12.2 has; the two versions share their asset objects.
  const std::string stalled = "com/google/guava/guava/21.0/guava-21.0.jar";
  // Shared with the handler: a request the client gave up on can still be
  // answered after this test's body has ended, while the mirror serves on.
  auto gate = std::make_shared<cv::test::Gate>();
  // This handler holds the one library request back until the gate opens, which leaves the 1.12.2
  // install hanging partway.
  mirror.content.server().on("GET", cv::test::GameMirror::library_path(stalled),
                             [gate, stalled, this](const httplib::Request&, httplib::Response& response) {
                               gate->pass();
                               response.set_content(mirror.library_content(stalled),
                                                    "application/octet-stream");
                             });
  auto old = cv::mc::new_instance("Old", "1.12.2", "vanilla", "");
  auto fresh = cv::mc::new_instance("Fresh", "1.20.1", "vanilla", "");
  ASSERT_TRUE(old && fresh);

  auto first = std::async(std::launch::async, [&] { return cv::mc::install_instance(old->id); });
  // Wait until the request has arrived, so the first install is known to be hanging before
  // anything is checked against it.
  gate->wait_reached();
  EXPECT_EQ(cv::mc::delete_instance(old->id).error().message,
            "Close Minecraft before deleting this instance.");

  // The other instance installs to its end while the first one hangs.
  std::atomic<bool> done{false};
  // Written by the other thread and read only after the join, so it needs no lock of its own.
  cv::Result<> second;
  std::thread other([&] {
    second = cv::mc::install_instance(fresh->id);
    done = true;
  });
  bool held = false;
  // Ends when the second install finishes or when someone waits for the install lock. Without the
  // second condition a blocked install would loop here forever, since the gate opens only
  // afterwards.
  while (!done && !held) {
    held = cv::mc::install_lock().waiting() > 0;
    std::this_thread::yield();
  }
  // Opened before the join: if the second install does wait for the first, it can finish only once
  // the gate is open.
  gate->open();
  other.join();
  EXPECT_FALSE(held) << "the second installation waited for the install lock";
  EXPECT_TRUE(second) << second.error().message;
  EXPECT_TRUE(first.get());
  EXPECT_EQ(cv::mc::load_instance(old->id)->profile, "1.12.2");
  EXPECT_EQ(cv::mc::load_instance(fresh->id)->profile, "1.20.1");
}

}  // namespace
