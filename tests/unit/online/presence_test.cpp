// Friends presence through real game sessions (stand-in games held by a
// file) with a stepped timer in place of the 120-second wait: the first game
// starts the loop, a later one posts once, every wake-up posts the first
// game's text while games run, the last game's end clears the presence and
// the loop ends at its next wake-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "online/presence.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"
#include "support/events.hpp"
#include "support/fake_program.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;
using test::ServiceWorld;

// Holds each wake-up until the test says the time has passed.
class SteppedTimer {
 public:
  SteppedTimer() {
    previous_ = online::set_presence_wait([this](std::function<void()> wake) {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(wake));
    });
  }
  ~SteppedTimer() { online::set_presence_wait(previous_); }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  // Runs the wake-ups armed so far, here and now.
  void tick() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(pending_);
    }
    for (auto& wake : due) wake();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  online::PresenceWait previous_;
};

class Presence : public ::testing::Test {
 protected:
  void SetUp() override {
    set_presence_setting(true);
  }
  void TearDown() override {
    for (auto& [id, go] : held) std::ofstream(go).put('\n');
    for (auto& [id, go] : held) test::eventually([&] { return has_ended(id); });
  }
  bool has_ended(const std::string& id) {
    auto games = events.payloads("game");
    return std::ranges::any_of(games, [&](const ordered_json& game) {
      return game["running"] == false && game["id"] == id;
    });
  }

  void set_presence_setting(bool on) {
    Settings settings;
    settings.discord_status = false;
    settings.tray = false;
    settings.friends_presence = on;
    ASSERT_TRUE(save_settings(settings));
  }

  // Starts a game of the instance that runs until end() is called.
  void start(const std::string& id, const std::string& loader, const std::string& version) {
    mc::Instance instance{.id = id, .name = id, .version = version, .loader = loader};
    ASSERT_TRUE(mc::save_instance(instance));
    fs::path go = world.env.root() / (id + ".go");
    auto game = play::start_java(
        "/bin/sh", {{"-c", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done"}, "game", {}},
        world.env.root());
    ASSERT_TRUE(game) << game.error().message;
    ::close(game->stdout_fd);
    ::close(game->stderr_fd);
    Settings settings = load_settings();  // the presence setting on disk
    settings.minimize_on_launch = false;
    ASSERT_TRUE(play::start_session(id, instance, game->pid, settings));
    held[id] = go;
  }
  // Returns once the game's exit watcher has sent its "game" event, which
  // follows its presence step: whether it cleared the presence is settled.
  void end(const std::string& id) {
    std::ofstream(held.at(id)).put('\n');
    ASSERT_TRUE(test::eventually([&] { return has_ended(id); }));
    held.erase(id);
  }

  // The presence requests so far, as "METHOD body".
  std::vector<std::string> presence() {
    std::vector<std::string> out;
    for (const auto& r : world.service.requests())
      if (r.path == "/v1/presence") out.push_back(r.method + (r.body.empty() ? "" : " " + r.body));
    return out;
  }
  bool presence_count(std::size_t n) {
    return test::eventually([&] { return presence().size() == n; });
  }

  ServiceWorld world;
  SteppedTimer timer;
  std::map<std::string, fs::path> held;
  test::EventRecorder events;
};

TEST_F(Presence, TheLoopPostsTheFirstGameWhileGamesRunAndEndsAfterTheClear) {
  start("a", "fabric", "1.21.11");
  ASSERT_TRUE(presence_count(1));
  ASSERT_TRUE(test::eventually([&] { return timer.pending() == 1; }));
  EXPECT_TRUE(online::presence_loop_running);

  start("b", "vanilla", "1.20.1");  // the loop runs: one post of its own
  ASSERT_TRUE(presence_count(2));

  timer.tick();  // 120 s later, both still running
  EXPECT_EQ(presence().size(), 3u);
  EXPECT_EQ(timer.pending(), 1u);

  end("b");
  end("a");  // the last one: cleared at once, not at the wake-up
  ASSERT_TRUE(presence_count(4));

  timer.tick();  // no game runs: the loop ends without posting
  EXPECT_EQ(timer.pending(), 0u);
  EXPECT_FALSE(online::presence_loop_running);
  EXPECT_EQ(presence(), (std::vector<std::string>{
                            R"(POST {"version":"Fabric 1.21.11"})",
                            R"(POST {"version":"Minecraft 1.20.1"})",
                            R"(POST {"version":"Fabric 1.21.11"})",
                            "DELETE",
                        }));
  EXPECT_EQ(world.service.presence(ServiceWorld::kServiceUuid), std::nullopt);
  for (const auto& r : world.service.requests()) {
    if (r.path == "/v1/presence") {
      EXPECT_EQ(r.header("Authorization"), "Bearer corvane-token-1");
    }
  }

  start("c", "quilt", "1.21.1");  // a new loop
  ASSERT_TRUE(presence_count(5));
  EXPECT_EQ(presence().back(), R"(POST {"version":"Quilt 1.21.1"})");
  EXPECT_TRUE(online::presence_loop_running);
}

TEST_F(Presence, SwitchedOffNothingIsPostedButTheEndStillClears) {
  set_presence_setting(false);
  start("a", "fabric", "1.21.11");
  end("a");
  ASSERT_TRUE(presence_count(1));
  EXPECT_EQ(presence(), std::vector<std::string>{"DELETE"});
  EXPECT_EQ(timer.pending(), 0u);
  EXPECT_FALSE(online::presence_loop_running);
}

TEST_F(Presence, SwitchingOffWhileAGameRunsStopsThePostsAtTheNextWakeUp) {
  start("a", "forge", "1.20.1");
  ASSERT_TRUE(presence_count(1));
  ASSERT_TRUE(test::eventually([&] { return timer.pending() == 1; }));
  set_presence_setting(false);
  timer.tick();
  EXPECT_EQ(timer.pending(), 0u);
  EXPECT_FALSE(online::presence_loop_running);
  EXPECT_EQ(presence(), std::vector<std::string>{R"(POST {"version":"Forge 1.20.1"})"});
  EXPECT_EQ(world.service.presence(ServiceWorld::kServiceUuid), "Forge 1.20.1");
}

}  // namespace
}  // namespace cv
