// Play from end to end over HTTP through the loopback test host: the page's
// road (create, install, sign in, launch, stop) as POST /ipc calls, followed
// on GET /events.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "auth/sign_in.hpp"
#include "fakes/corvane_service.hpp"
#include "fakes/fake_game.hpp"
#include "fakes/game_mirror.hpp"
#include "fakes/sign_in_services.hpp"
#include "host_calls.hpp"
#include "host_server.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/instance_store.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/play_world.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Keeps one /events stream open on a thread and collects what it sends.
class EventStream {
 public:
  // Returns before the stream is up, because the blocking Get runs on the new thread. Call
  // wait_open before doing anything whose events matter, or the early ones can be missed.
  explicit EventStream(std::uint16_t port) : client_("127.0.0.1", port) {
    thread_ = std::thread([this] {
      client_.Get(
          "/events",
          [this](const httplib::Response&) {
            // Runs once the response headers are in, which is what wait_open waits for. Returning
            // true lets the body follow.
            open_ = true;
            return true;
          },
          [this](const char* data, std::size_t size) {
            std::lock_guard lock(mutex_);
            raw_.append(data, size);
            // Returning false ends the Get, but this is reached only when data arrives, so a quiet
            // stream needs the client's stop as well.
            return !done_.load();
          });
    });
  }
  ~EventStream() {
    // The flag is set first, then stop breaks a read that is still waiting, then the thread is
    // joined. Destroying a thread that is still joinable would end the whole test program.
    done_ = true;
    client_.stop();
    thread_.join();
  }
  bool wait_open() { return test::eventually([this] { return open_.load(); }); }
  // Searches everything received so far, so a text split over two chunks is still found. Nothing
  // is ever cleared, so a match may come from an earlier event.
  bool has(const std::string& text) {
    std::lock_guard lock(mutex_);
    return raw_.find(text) != std::string::npos;
  }

 private:
  httplib::Client client_;
  std::mutex mutex_;
  std::string raw_;
  std::atomic<bool> done_{false}, open_{false};
  std::thread thread_;
};

class PlayThroughHost : public ::testing::Test, protected test::PlayWorld {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper returns only from that helper. The wrapper makes SetUp stop
    // too, before a host is started on a half-made world.
    ASSERT_NO_FATAL_FAILURE(set_up());
    // Port 0 lets the system choose a free port, and the answer is the one in use.
    auto port = host.start(0);
    ASSERT_TRUE(port) << port.error().message;
    port_ = *port;
  }
  void TearDown() override {
    // Games are stopped while the host is still up, and the world they use goes last.
    stop_games();
    host.stop();
    tear_down();
  }

  std::pair<int, json> call(const std::string& command, const json& args) {
    return test::post_command(port_, command, args);
  }

  // Creates, installs and signs in, all over HTTP.
  std::string ready_instance() {
    auto [made_status, made] = call("create_instance", {{"name", "Tour"}, {"version", "1.20.1"},
                                                         {"loader", "vanilla"}, {"loaderVersion", ""}});
    // These are EXPECTs because ASSERT works only in functions that return void, and this one
    // returns the ID.
    EXPECT_EQ(made_status, 200) << made.dump();
    const std::string id = made["id"];
    EXPECT_EQ(call("install_instance", {{"id", id}}).first, 200);
    EXPECT_EQ(call("login_start", json::object()).first, 200);
    // The token is queued before the poll, so a single poll finds the sign-in finished and no
    // waiting loop is needed.
    sign_in.queue_token(sign_in.grant());
    auto [poll_status, account] = call(
        "login_poll", {{"deviceCode", sign_in.device_code}, {"interval", 5}, {"expiresIn", 900}});
    EXPECT_EQ(poll_status, 200) << account.dump();
    return id;
  }

  test::TestHost host;
  std::uint16_t port_ = 0;
};

bool log_has(const json& lines, std::string_view text) {
  return std::ranges::any_of(lines, [&](const json& line) {
    return line.get<std::string>().find(text) != std::string::npos;
  });
}

TEST_F(PlayThroughHost, LaunchesWithQuickPlayAndReportsTheExit) {
  // The stream is opened before the first command because the progress events checked below come
  // while the instance is being made ready.
  EventStream events(port_);
  ASSERT_TRUE(events.wait_open());
  const std::string id = ready_instance();
  ASSERT_TRUE(events.has("event: progress\n"));
  test::write_file(*mc::game_dir(id) / "exit-code.txt", "3\n");

  auto [status, answer] =
      call("launch_instance", {{"id", id}, {"quick", {{"server", "play.example.net:25570"}}}});
  ASSERT_EQ(status, 200) << answer.dump();

  // The event is matched as text, so key order counts. ordered_json keeps the order written here,
  // while plain json would sort the keys and put "code" first. The closing blank line makes sure
  // the event is complete.
  const std::string end = "event: game\ndata: " +
                          ordered_json({{"id", id}, {"running", false}, {"code", 3}, {"forced", false}}).dump() +
                          "\n\n";
  ASSERT_TRUE(test::eventually([&] { return events.has(end); }));
  EXPECT_TRUE(events.has("event: game\ndata: " +
                         ordered_json({{"id", id}, {"running", true}}).dump()));
  EXPECT_TRUE(events.has("event: game-log\n"));

  // The log is polled separately, so the test doesn't depend on this line being there by the time
  // the exit event arrives.
  ASSERT_TRUE(test::eventually([&] {
    return log_has(call("get_game_log", {{"id", id}}).second,
                   "Minecraft stopped with code 3: the lines above say why");
  }));
  auto lines = call("get_game_log", {{"id", id}}).second;
  for (const char* text : {"[Launcher] Going straight to play.example.net:25570",
                           "[Render thread/INFO]: Setting user: Steve", "Plain line from the game"})
    EXPECT_TRUE(log_has(lines, text)) << text;
  // The game is started with this token, and it must not show up in a log the page can read.
  EXPECT_FALSE(log_has(lines, sign_in.game_token));
}

TEST_F(PlayThroughHost, StopForceClosesAWaitingGame) {
  EventStream events(port_);
  ASSERT_TRUE(events.wait_open());
  const std::string id = ready_instance();
  // With "wait" in place of a number the game keeps running, so only the stop command can end it.
  test::write_file(*mc::game_dir(id) / "exit-code.txt", "wait\n");
  ASSERT_EQ(call("launch_instance", {{"id", id}}).first, 200);
  // A line printed by the game itself shows that the process is really running before it is told
  // to stop.
  ASSERT_TRUE(test::eventually([&] {
    return log_has(call("get_game_log", {{"id", id}}).second, "Plain line from the game");
  }));

  ASSERT_EQ(call("stop_instance", {{"id", id}}).first, 200);
  // "forced" is the last key, so the brace ties the match to the end of the object.
  ASSERT_TRUE(test::eventually([&] { return events.has("\"forced\":true}"); }));
  // Checked once, without polling: by the time the event is out, the game must already be off the
  // running list.
  EXPECT_FALSE(mc::is_running(id));
  ASSERT_TRUE(test::eventually([&] {
    return log_has(call("get_game_log", {{"id", id}}).second, "[Launcher] Force closed");
  }));
}

TEST_F(PlayThroughHost, ExplainsACrashAfterTheGameEnds) {
  EventStream events(port_);
  ASSERT_TRUE(events.wait_open());
  const std::string id = ready_instance();
  test::choose_game_variants(*mc::game_dir(id), {"crash"});
  test::write_file(*mc::game_dir(id) / "exit-code.txt", "1\n");
  ASSERT_EQ(call("launch_instance", {{"id", id}}).first, 200);
  // The report is asked for only after the exit event, when the game has finished writing.
  ASSERT_TRUE(test::eventually([&] { return events.has("\"code\":1,\"forced\":false}"); }));

  // The stand-in wrote a crash report whose description is the last error.
  auto [status, answer] = call("crash_report", {{"id", id}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer, json({{"title", "Minecraft stopped with an error"},
                          {"detail", "The last error was: Stand-in crash. The console has "
                                     "everything it printed."},
                          {"culprits", json::array()},
                          {"fix", ""}}));

  auto [gone_status, gone] = call("crash_report", {{"id", "gone"}});
  EXPECT_EQ(gone_status, 400);
  EXPECT_EQ(gone, "That instance no longer exists.");
}

}  // namespace
}  // namespace cv
