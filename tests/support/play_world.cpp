/*
 * Builds the surroundings of a launch test and takes them down again. Paths are reset first, so
 * settings and everything after them land in the test's own folders, and the fakes are routed
 * before a launch can ask for anything.
 */
#include "support/play_world.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fakes/fake_game.hpp"
#include "base/paths.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "mc/running_games.hpp"
#include "play/commands.hpp"
#include "play/session.hpp"
#include "support/files.hpp"

namespace cv::test {

Settings quiet_settings() {
  Settings settings;
  settings.discord_status = false;
  settings.friends_presence = false;
  settings.fast_gpu = false;
  settings.tray = false;
  settings.minimize_on_launch = false;
  return settings;
}

void PlayWorld::set_up() {
  reset_paths_for_tests();
  net::set_retry_sleep([](std::chrono::milliseconds) {});
  use_fake_secret_store(std::make_shared<FakeSecrets>());
  // The clock is real but the sleep does nothing, so polls follow each other at once.
  previous_timing_ = auth::set_poll_timing(
      {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::seconds) {}});
  // A failed assertion returns from set_up here, leaving the fakes unrouted.
  ASSERT_TRUE(save_settings(quiet_settings()));
  mirror.route();
  sign_in.route();
  corvane.route();
  mirror.publish_version(fixture("versions/1.20.1.json"), fixture("assets/1.12.trimmed.json"),
                         {.jar = fake_game_jar()});
}

void PlayWorld::stop_games() {
  // The answer is dropped, so one failed stop does not keep the others from being asked.
  for (const auto& id : mc::running_ids()) (void)play::stop_instance(id);
}

void PlayWorld::tear_down() {
  stop_games();
  auth::set_poll_timing(previous_timing_);
  net::set_retry_sleep(nullptr);
  net::clear_routes();
  corvane.park();  // a presence request still on its way fails here
  reset_paths_for_tests();
}

}  // namespace cv::test
