/*
 * Checks what the launcher does with its window and tray while games run, with small shell loops
 * standing in for the games and a fake shell that records requests. SetUp installs the fake
 * through set_window_control, plus an event sink that collects the ids of ended games. A test
 * stores an instance with make, starts a session with play, lets it end with finish, and then
 * compares the recorded operations. Callbacks may come from the thread that watches a game's exit,
 * so the records are guarded by the fake's mutex and late results are polled for with eventually.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "base/events.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "platform/window_control.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"
#include "play/tray.hpp"
#include "support/fake_program.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::platform::MainWindowOp;
using cv::platform::TrayItem;

// Flattens a menu to "id=text" strings so that one comparison covers order, ids and labels. An
// item with an empty id is a separator and becomes "---".
std::vector<std::string> rows(const std::vector<TrayItem>& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) out.push_back(item.id.empty() ? "---" : item.id + "=" + item.text);
  return out;
}

// A window and a tray that only record what they were asked.
struct FakeShell {
  std::mutex mutex;
  bool window = true;
  bool tray_fails = false;
  std::vector<MainWindowOp> ops;
  std::optional<std::vector<TrayItem>> tray;
  std::vector<bool> webview;
  int quits = 0;

  // The lambdas capture this, so the shell has to outlive its time as the installed control.
  // on_main runs its work at once on the calling thread and takes no lock, because that work may
  // call main_window, which locks the same non-recursive mutex.
  cv::platform::WindowControl control() {
    return {
        .main_exists = [this] { return window; },
        .main_window = [this](MainWindowOp op) { std::lock_guard l(mutex); ops.push_back(op); },
        .show_playing_tray =
            [this](const std::vector<TrayItem>& menu) -> cv::Result<> {
          std::lock_guard l(mutex);
          // Failing before the assignment leaves tray empty, so a test can tell a refused tray
          // from a shown one.
          if (tray_fails) return cv::fail("no tray");
          tray = menu;
          return {};
        },
        .remove_playing_tray = [this] { std::lock_guard l(mutex); tray.reset(); },
        .webview_playing = [this](bool low) { std::lock_guard l(mutex); webview.push_back(low); },
        .on_main = [](std::function<void()> work) { work(); },
        .quit = [this] { ++quits; },
    };
  }
};

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    cv::Settings settings;
    settings.discord_status = false;
    settings.friends_presence = false;
    // Saved to disk, not just held here, because play and the tests load the settings again.
    ASSERT_TRUE(cv::save_settings(settings));
    previous = cv::platform::set_window_control(shell.control());
    previous_sink = cv::set_event_sink([this](std::string_view event, const cv::ordered_json& p) {
      std::lock_guard lock(shell.mutex);
      // The event name is tested first, so "running" and "id" are looked up only in game events.
      if (event == "game" && p["running"] == false) ended.push_back(p["id"]);
    });
    cv::play::hidden_by_launcher = false;
  }
  void TearDown() override {
    // The sink and the control both point into this fixture, so they are replaced before its
    // members are destroyed.
    cv::set_event_sink(previous_sink);
    cv::platform::set_window_control(previous);
    cv::play::hidden_by_launcher = false;
    cv::reset_paths_for_tests();
  }

  void make(const std::string& id, const std::string& name) {
    ASSERT_TRUE(cv::mc::save_instance({.id = id, .name = name, .version = "1.21.1"}));
  }

  // A game that runs until its "go" file appears.
  void play(const std::string& id, bool minimize = false) {
    auto instance = cv::mc::load_instance(id);
    ASSERT_TRUE(instance);
    std::string go = (env.root() / (id + ".go")).string();
    // With sh -c, a word after the script only becomes $0, so "game" does not disturb the loop.
    // The loop polls for the go file every 10 ms.
    auto game = cv::play::start_java(
        "/bin/sh", {{"-c", "while [ ! -e '" + go + "' ]; do sleep 0.01; done"}, "game", {}},
        env.root());
    ASSERT_TRUE(game);
    ::close(game->stdout_fd);
    ::close(game->stderr_fd);
    auto settings = cv::load_settings();
    // Set on the loaded copy that goes to start_session and not saved, so it counts for this one
    // session.
    settings.minimize_on_launch = minimize;
    ASSERT_TRUE(cv::play::start_session(id, *instance, game->pid, settings));
  }

  // The file's existence ends the loop; its content is not read. Returns once the end event has
  // arrived, which can be before the window work is done, so callers wait for that separately.
  void finish(const std::string& id) {
    std::ofstream(env.root() / (id + ".go")).put('\n');
    ASSERT_TRUE(cv::test::eventually([&] {
      std::lock_guard lock(shell.mutex);
      return std::find(ended.begin(), ended.end(), id) != ended.end();
    }));
  }

  cv::test::TempEnv env;
  FakeShell shell;
  cv::platform::WindowControl previous;
  cv::EventSink previous_sink;
  std::vector<std::string> ended;
};

TEST_F(Tray, MenuListsRunningGamesInStartOrderByNameOrId) {
  EXPECT_EQ(rows(cv::play::playing_tray_menu()),
            (std::vector<std::string>{"open=Open Corvane", "---", "quit=Quit the launcher"}));
  make("a", "Alpha");
  make("e", "");
  cv::mc::add_running_game({"b", 1});  // no instance.json: listed by its id
  cv::mc::add_running_game({"a", 2});
  cv::mc::add_running_game({"e", 3});
  EXPECT_EQ(rows(cv::play::playing_tray_menu()),
            (std::vector<std::string>{"open=Open Corvane", "---", "stop:b=Close b",
                                      "stop:a=Close Alpha", "stop:e=Close ", "---",
                                      "quit=Quit the launcher"}));
  // These entries were added without a session, so no exit watcher takes them out; left in, they
  // would show up in later menus.
  for (const char* id : {"a", "b", "e"}) cv::mc::remove_running_game(id);
}

// Each start records a Hide, so two games give Hide, Hide. When "a" ends, "b" keeps the tray and
// the flag, and only an Unminimise follows. When "b" ends, the window comes back with Show,
// Unminimise and Focus before the closing Unminimise.
TEST_F(Tray, GamesHideTheWindowBehindTheTrayUntilTheLastEnds) {
  make("a", "Alpha");
  make("b", "Beta");
  play("a");
  EXPECT_TRUE(cv::play::hidden_by_launcher);
  {
    // The block releases the mutex before play("b"), whose callbacks need it.
    std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.ops, std::vector<MainWindowOp>{MainWindowOp::Hide});
    EXPECT_EQ(shell.webview, std::vector<bool>{true});
    ASSERT_TRUE(shell.tray);
    EXPECT_EQ(rows(*shell.tray)[2], "stop:a=Close Alpha");
  }
  play("b");
  finish("a");
  // The window work follows the event; wait for all of it.
  const std::vector<std::string> only_b{"open=Open Corvane", "---", "stop:b=Close Beta", "---",
                                        "quit=Quit the launcher"};
  EXPECT_TRUE(cv::test::eventually([&] {
    std::lock_guard lock(shell.mutex);
    return shell.tray && rows(*shell.tray) == only_b && shell.ops.size() == 3;
  }));
  {
    std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.ops, (std::vector<MainWindowOp>{MainWindowOp::Hide, MainWindowOp::Hide,
                                                    MainWindowOp::Unminimise}));
    // Restarts the count, so the wait after finish("b") can look for exactly four operations.
    shell.ops.clear();
  }
  EXPECT_TRUE(cv::play::hidden_by_launcher);
  finish("b");
  EXPECT_TRUE(cv::test::eventually([&] {
    std::lock_guard lock(shell.mutex);
    return shell.ops.size() == 4;
  }));
  std::lock_guard lock(shell.mutex);
  EXPECT_FALSE(shell.tray);
  EXPECT_FALSE(cv::play::hidden_by_launcher);
  EXPECT_EQ(shell.webview.back(), false);
  EXPECT_EQ(shell.ops, (std::vector<MainWindowOp>{MainWindowOp::Show, MainWindowOp::Unminimise,
                                                  MainWindowOp::Focus, MainWindowOp::Unminimise}));
}

// Covers a tray that fails and a tray switched off. Both leave the window to minimize_on_launch:
// true gives one Minimise, false gives nothing. In all three cases the game's end records a single
// Unminimise, even where nothing was minimised.
TEST_F(Tray, WithoutATrayTheMinimiseSettingDecides) {
  struct Case {
    bool tray_setting;
    bool tray_fails;
    bool minimize;
    std::vector<MainWindowOp> ops;
  };
  const Case cases[] = {
      {true, true, true, {MainWindowOp::Minimise}},
      {false, false, true, {MainWindowOp::Minimise}},
      {false, false, false, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto settings = cv::load_settings();
    settings.tray = c.tray_setting;
    ASSERT_TRUE(cv::save_settings(settings));
    shell.tray_fails = c.tray_fails;
    // A new id for each case also means a new go file; a reused one would already exist and end
    // the game at once.
    std::string id = "g" + std::to_string(n++);
    make(id, id);
    play(id, c.minimize);
    {
      std::lock_guard lock(shell.mutex);
      EXPECT_EQ(shell.ops, c.ops) << id;
      EXPECT_FALSE(shell.tray);
      EXPECT_FALSE(cv::play::hidden_by_launcher);
      shell.ops.clear();
    }
    finish(id);
    EXPECT_TRUE(cv::test::eventually([&] {
      std::lock_guard lock(shell.mutex);
      return !shell.ops.empty();
    }));
    std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.ops, std::vector<MainWindowOp>{MainWindowOp::Unminimise}) << id;
    shell.ops.clear();
  }
}

TEST_F(Tray, MenuItemsOpenStopAndQuit) {
  make("a", "Alpha");
  play("a");
  cv::play::on_playing_tray_menu("stop:");  // too short: nothing
  cv::play::on_playing_tray_menu("stop:nobody");
  cv::play::on_playing_tray_menu("other");
  EXPECT_TRUE(cv::mc::is_running("a"));
  cv::play::on_playing_tray_menu("open");
  {
    std::lock_guard lock(shell.mutex);
    EXPECT_FALSE(shell.tray);
    EXPECT_FALSE(cv::play::hidden_by_launcher);
  }
  // "open" may itself have recorded an Unminimise, so the wait below also asks for more operations
  // than there were before the stop.
  std::size_t before_stop = 0;
  {
    std::lock_guard lock(shell.mutex);
    before_stop = shell.ops.size();
  }
  // No go file is written in this test, so the loop can end only because the menu item stops it.
  cv::play::on_playing_tray_menu("stop:a");
  // The exit watcher's last act is the window's Unminimise: waited for, so it
  // never reaches a shell this test has already taken down.
  ASSERT_TRUE(cv::test::eventually([&] {
    std::lock_guard lock(shell.mutex);
    return shell.ops.size() > before_stop && shell.ops.back() == MainWindowOp::Unminimise;
  }));
  EXPECT_FALSE(cv::mc::is_running("a"));
  cv::play::on_playing_tray_menu("quit");
  EXPECT_EQ(shell.quits, 1);
}

}  // namespace
