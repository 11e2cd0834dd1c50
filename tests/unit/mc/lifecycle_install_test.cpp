// The install command end to end against the loopback mirror of the game's servers.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "fakes/game_mirror.hpp"
#include "main/paths.hpp"
#include "main/state_files.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/install_version.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "platform/trash.hpp"
#include "support/progress.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

json fixture(const std::string& name) {
  auto value = cv::read_json_file(fs::path(CV_FIXTURES_DIR) / name);
  if (!value) throw std::runtime_error("missing fixture " + name);
  return *value;
}

class InstallCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
    previous_trash = cv::platform::set_trash([](const fs::path& path) {
      fs::remove_all(path);
      return 0;
    });
    mirror.route();
    mirror.publish_version(fixture("versions/1.20.1.json"), fixture("assets/1.12.trimmed.json"));
  }
  void TearDown() override {
    cv::platform::set_trash(previous_trash);
    cv::net::set_retry_sleep(nullptr);
    cv::net::clear_routes();
    cv::reset_paths_for_tests();
  }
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
  auto made = cv::create_instance("Vanilla", "1.20.1", "vanilla", "");
  ASSERT_TRUE(made) << made.error().message;
  const std::string id = (*made)["id"];

  auto installed = cv::install_instance(id);
  ASSERT_TRUE(installed) << installed.error().message;
  auto seen = take_stages();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "Checking game files");
  EXPECT_EQ(seen.back(), "Ready");
  EXPECT_EQ(cv::load_instance(id)->profile, "1.20.1");
  EXPECT_TRUE(cv::getting_ready_ids().empty());

  ASSERT_TRUE(cv::delete_instance(id));
  EXPECT_FALSE(fs::exists(*cv::instance_dir(id)));
  EXPECT_EQ(cv::install_instance(id).error().message, "That instance no longer exists.");
  EXPECT_TRUE(take_stages().empty());
}

TEST_F(InstallCommand, AFailedInstallEndsStoppedWithItsMessageAndCanBeRetried) {
  auto made = cv::new_instance("Unknown", "9.9.9", "vanilla", "");
  ASSERT_TRUE(made);
  auto failed = cv::install_instance(made->id);
  ASSERT_FALSE(failed);
  // The version check's own sentence reaches the player unchanged.
  EXPECT_NE(failed.error().message.find("9.9.9"), std::string::npos) << failed.error().message;
  auto seen = take_stages();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "Stopped");
  EXPECT_EQ(cv::load_instance(made->id)->profile, "");

  ASSERT_TRUE(cv::update_instance(made->id, [](cv::Instance& i) { i.version = "1.20.1"; }));
  EXPECT_TRUE(cv::install_instance(made->id));
  EXPECT_EQ(take_stages().back(), "Ready");
}

TEST_F(InstallCommand, InstallsOfDifferentInstancesRunOneAfterTheOther) {
  auto a = cv::new_instance("A", "1.20.1", "vanilla", "");
  auto b = cv::new_instance("B", "1.20.1", "vanilla", "");
  ASSERT_TRUE(a && b);

  // Held here, the lock keeps both waiting while each already holds its own guard.
  cv::install_lock().lock();
  auto first = std::async(std::launch::async, [&] { return cv::install_instance(a->id); });
  while (!cv::is_getting_ready(a->id)) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return cv::install_instance(b->id); });
  while (!cv::is_getting_ready(b->id)) std::this_thread::yield();
  EXPECT_EQ(cv::delete_instance(b->id).error().message,
            "Close Minecraft before deleting this instance.");
  cv::install_lock().unlock();

  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  // One installation's events end before the other's begin; "Ready" is sent
  // after the lock is let go, so it may follow the next one's first event.
  std::vector<std::string> runs;
  std::size_t ready = 0;
  for (const auto& p : progress.all()) {
    if (p["stage"] == "Ready") {
      ++ready;
      continue;
    }
    if (runs.empty() || runs.back() != p["id"]) runs.push_back(p["id"]);
  }
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(ready, 2u);
}

}  // namespace
