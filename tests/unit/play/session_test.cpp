/*
 * Runs short shell scripts as real processes in place of the game and checks what the launcher
 * makes of their start, output and exit. Starting a process yields its pid and two pipe ends,
 * which the caller must close or hand on. Starting a session then lists the game, and a watcher
 * later reports the exit through the event sink, the game log and the saved record. The fixture
 * collects events under a mutex, and its tests wait for the "running": false event before they
 * look at results. The small helpers for exit codes, closing lines and Discord activities are
 * tested without a process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "console/commands.hpp"
#include "console/game_log.hpp"
#include "console/output.hpp"
#include "base/endpoints.hpp"
#include "base/events.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "mc/running_games.hpp"
#include "play/commands.hpp"
#include "play/session.hpp"
#include "play/session_clock.hpp"
#include "fakes/discord_ipc.hpp"
#include "support/fake_program.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::ordered_json;

// What a launch hands the session: the settings on disk, never minimising.
cv::Settings settings_on_disk() {
  // Read anew on each call, so settings saved in the middle of a test apply to games started after
  // that.
  auto settings = cv::load_settings();
  settings.minimize_on_launch = false;
  return settings;
}

// The game is a shell script: "/bin/sh -c <script> game".
cv::play::JavaCommand script(std::string text) { return {{"-c", std::move(text)}, "game", {}}; }

// Returns only when the last holder of the write end has closed it, and closes `fd` itself, so the
// caller must not use it again.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Alive means running: a killed process whose parent has not reaped it yet is a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // No stat file means the process is gone and has been reaped.
  if (text.empty()) return false;
  // The state letter follows the name in brackets: in "42 (sleep) S 1" the match is at the bracket
  // and two further on is "S".
  auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] != 'Z';
}

TEST(StartJava, PipesOutputAndErrorApartInTheGameDirectoryWithTheAddedEnvironment) {
  cv::test::TempEnv env;
  fs::path dir = env.root() / "game dir";
  fs::create_directories(dir);
  // The script prints four lines: directory, variable, arguments and session id. The word "game"
  // becomes $0, which leaves $1 and $2 empty.
  auto game = cv::play::start_java(
      "/bin/sh",
      script("pwd; echo \"$CV_TRY\"; cat; echo gone >&2; echo \"$1|$2\"; ps -o sid= -p $$"),
      dir, {{"CV_TRY", "offload"}});
  ASSERT_TRUE(game) << game.error().message;
  std::string err;
  // Both pipes are read at once. Reading one to its end first could hang if the script filled the
  // other and blocked.
  std::thread errors([&] { err = read_all(game->stderr_fd); });
  std::string out = read_all(game->stdout_fd);
  errors.join();
  std::istringstream lines(out);
  std::string cwd, var, args, sid;
  std::getline(lines, cwd);
  std::getline(lines, var);
  std::getline(lines, args);
  std::getline(lines, sid);
  EXPECT_EQ(fs::path(cwd), dir);
  EXPECT_EQ(var, "offload");
  EXPECT_EQ(args, "|");  // cat read nothing: stdin is the null device
  // The leader of a session has its own pid as session id. It also leads a process group, so a
  // signal to -pid reaches its children too.
  EXPECT_EQ(std::stoi(sid), game->pid);  // its own session
  EXPECT_EQ(err, "gone\n");
}

// A second game must not hold the first one's pipes, or the first one's
// console would never see the end of its output.
TEST(StartJava, ASecondGameInheritsNoDescriptorOfTheFirst) {
  cv::test::TempEnv env;
  auto first = cv::play::start_java("/bin/sh", script("sleep 30"), env.root());
  ASSERT_TRUE(first);
  // $$ is the pid of the shell and not of ls, so the listing shows what the second game was given:
  // 0, 1 and 2.
  auto second = cv::play::start_java("/bin/sh", script("ls /proc/$$/fd"), env.root());
  ASSERT_TRUE(second);
  ::close(second->stderr_fd);
  EXPECT_EQ(read_all(second->stdout_fd), "0\n1\n2\n");
  ::kill(-first->pid, SIGKILL);
  ::close(first->stderr_fd);
  // The end of the output comes only once nobody holds the write end. That is why the whole group
  // was killed above: the sleep holds it as well as the shell.
  EXPECT_EQ(read_all(first->stdout_fd), "");
}

TEST(StartJava, AMissingJavaIsNamedWithTheSystemsReason) {
  cv::test::TempEnv env;
  auto game = cv::play::start_java((env.root() / "no-java").string(), script(""), env.root());
  ASSERT_FALSE(game);
  // The failed start comes back from the call itself, not as a game that exits at once.
  EXPECT_EQ(game.error().message, "Java didn't start (" + (env.root() / "no-java").string() +
                                      "): No such file or directory (os error 2)");
}

TEST(ExitCode, ExitStatusOrOneHundredTwentyEightPlusTheSignal) {
  struct Case {
    int status;
    int code;
  };
  // A wait status keeps the exit code in its second byte and the signal in the low bits: 3 << 8 is
  // 768 and gives 3, while SIGKILL is 9 and gives 128 + 9 = 137.
  const Case cases[] = {{0, 0}, {3 << 8, 3}, {255 << 8, 255}, {SIGKILL, 137}, {SIGTERM, 143}};
  for (const auto& c : cases) EXPECT_EQ(cv::play::exit_code_of(c.status), c.code) << c.status;
}

TEST(ExitLine, ByCodeForcedAndName) {
  struct Case {
    const char* name;
    std::optional<int> code;
    bool forced;
    const char* line;
  };
  // A forced close wins over the code. No code at all reads like code 0, but -1 counts as a
  // failure.
  const Case cases[] = {
      {"Minecraft", 0, false, "Minecraft closed"},
      {"Minecraft", std::nullopt, false, "Minecraft closed"},
      {"Minecraft", -1, false, "Minecraft stopped with code -1: the lines above say why"},
      {"The dev client", 0, false, "The dev client closed"},
      {"Minecraft", 3, true, "Force closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::play::exit_line(c.name, c.code, c.forced), c.line) << c.line;
}

TEST(Activity, DetailsAreTheFirstHundredCharactersPaddedToTwo) {
  struct Case {
    std::string name;
    std::string details;
  };
  std::string long_name;
  // Tells characters from bytes: the first hundred characters are 200 bytes, where a cut at 100
  // bytes would keep just 50 of them.
  for (int i = 0; i < 150; ++i) long_name += "\xC3\xA9";  // two bytes a character
  // A name of fewer than two characters gets two spaces added, so "A" becomes three long; "Ab" is
  // left alone.
  const Case cases[] = {
      {"", "  "}, {"A", "A  "}, {"\xC3\xA9", "\xC3\xA9  "}, {"Ab", "Ab"},
      {long_name, long_name.substr(0, 200)},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::play::activity_details(c.name), c.details) << c.name;
}

TEST(Activity, CarriesStateStartAssetsAndButton) {
  cv::mc::Instance instance{.id = "a", .name = "My world", .version = "1.21.1", .loader = "fabric"};
  auto activity = cv::play::game_activity(instance, 1700000000);
  EXPECT_EQ(activity["details"], "My world");
  EXPECT_EQ(activity["state"], "Fabric 1.21.1");
  EXPECT_EQ(activity["timestamps"]["start"], 1700000000);
  EXPECT_EQ(activity["assets"]["large_text"], "Corvane Launcher");
  EXPECT_EQ(activity["assets"]["large_image"],
            std::string(cv::endpoints().maker_site) + "/apple-touch-icon.png");
  EXPECT_EQ(activity["buttons"][0]["label"], "Get Corvane");
  EXPECT_EQ(activity["buttons"][0]["url"], std::string(cv::endpoints().maker_site) + "/download/");
}

// A game run through the real session start and exit watcher.
class Session : public ::testing::Test {
 protected:
  // The paths are reset first, so that the settings saved here land in this test's own directory.
  // Discord and friends presence start switched off, and a test that needs one turns it on itself.
  void SetUp() override {
    cv::reset_paths_for_tests();
    cv::Settings settings;
    settings.discord_status = false;
    settings.friends_presence = false;
    ASSERT_TRUE(cv::save_settings(settings));
    previous = cv::set_event_sink([this](std::string_view event, const ordered_json& payload) {
      // Events can arrive from the watcher while the test is reading the lists, so both sides take
      // the same mutex.
      std::lock_guard lock(mutex);
      if (event == "game") games.push_back(payload);
      if (event == "progress") stages.push_back(payload["stage"]);
    });
    // Each reading 30.6 seconds after the one before.
    previous_clock = cv::play::set_session_clock([this] {
      std::lock_guard lock(mutex);
      // A game reads the clock at its start and at its end. When no other game reads it in
      // between, the two are 30.6 s apart.
      ticks += 1;
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(30600 * ticks));
    });
  }
  void TearDown() override {
    // The sink and the clock both capture this fixture, so they must be replaced before its fields
    // are destroyed.
    cv::play::set_session_clock(previous_clock);
    cv::set_event_sink(previous);
    cv::reset_paths_for_tests();
  }

  cv::mc::Instance make(std::string id, std::string dev = "") {
    // The 100 seconds already played show whether a session adds to the total or replaces it.
    cv::mc::Instance instance{.id = id, .name = "Name of " + id, .version = "1.21.1",
                          .loader = "vanilla", .play_seconds = 100, .dev = dev};
    EXPECT_TRUE(cv::mc::save_instance(instance));
    return instance;
  }

  // Starts the script as id's game; its output is drained and dropped.
  pid_t play(const cv::mc::Instance& instance, std::string text) {
    auto game = cv::play::start_java("/bin/sh", script(std::move(text)), env.root());
    // EXPECT and a plain return, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(game) << game.error().message;
    if (!game) return -1;
    ::close(game->stdout_fd);
    ::close(game->stderr_fd);
    // Nobody reads the pipes from here on, so scripts run this way must print nothing.
    auto started = cv::play::start_session(instance.id, instance, game->pid, settings_on_disk());
    EXPECT_TRUE(started) << started.error().message;
    return game->pid;
  }

  // Waits for the closing event of this id and returns a copy, or nothing if the wait runs out.
  // The lock is taken afresh on each try, so the sink can add events in between.
  std::optional<ordered_json> ended(const std::string& id) {
    std::optional<ordered_json> found;
    cv::test::eventually([&] {
      std::lock_guard lock(mutex);
      for (const auto& game : games) {
        if (game["id"] == id && game["running"] == false) found = game;
      }
      return found.has_value();
    });
    return found;
  }

  std::string last_line(const std::string& id) {
    auto lines = cv::console::get_game_log(id);
    // A missing log and an empty one both give "", which fails the caller's comparison without a
    // crash.
    return lines && !lines->empty() ? lines->back() : "";
  }

  cv::test::TempEnv env;
  cv::EventSink previous;
  cv::play::SteadyClock previous_clock;
  std::mutex mutex;
  std::vector<ordered_json> games;
  std::vector<std::string> stages;
  int ticks = 0;
};

TEST_F(Session, AnExitIsCountedAnnouncedAndWritten) {
  struct Case {
    std::string script;
    std::string dev;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"exit 3", "", 3, "Minecraft stopped with code 3: the lines above say why"},
      {"exit 0", "", 0, "Minecraft closed"},
      {"exit 0", "project", 0, "The dev client closed"},
      {"kill -TERM $$", "", 128 + SIGTERM,
       "Minecraft stopped with code 143: the lines above say why"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "game" + std::to_string(n++);
    auto instance = make(id, c.dev);
    // Held until listed, so the exit never overtakes the start.
    fs::path go = env.root() / (id + ".go");
    // The script waits for the file before it ends in the way under test.
    play(instance, "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; " + c.script);
    EXPECT_TRUE(cv::mc::is_running(id));
    // The temporary stream closes at the end of the statement, so the file exists from here and
    // the script goes on.
    std::ofstream(go).put('\n');
    auto event = ended(id);
    ASSERT_TRUE(event) << id;
    EXPECT_EQ(*event, (ordered_json{{"id", id}, {"running", false}, {"code", c.code},
                                    {"forced", false}}));
    // None of the checks from here on wait: the game must be unlisted, its last line logged and
    // its record saved by the time the closing event arrives.
    EXPECT_FALSE(cv::mc::is_running(id));
    EXPECT_TRUE(last_line(id).ends_with("[Launcher] " + c.line)) << last_line(id);
    auto saved = cv::mc::load_instance(id);
    ASSERT_TRUE(saved);
    // The fraction is dropped: 100 + 30, not 131.
    EXPECT_EQ(saved->play_seconds, 130u);  // 30.6 seconds counted as 30
    EXPECT_GT(saved->last_played, 1700000000u);
  }
  std::lock_guard lock(mutex);
  // The start event carries no code and no "forced", and it comes before everything else.
  EXPECT_EQ(games.front(), (ordered_json{{"id", "game0"}, {"running", true}}));
  EXPECT_EQ(stages, std::vector<std::string>(4, "Playing"));
}

TEST_F(Session, StopKillsTheGameAndItsChildAndReportsAForcedClose) {
  auto instance = make("g");
  fs::path child_file = env.root() / "child";
  std::string part = child_file.string() + ".part";
  // The pid is written under another name and then moved, so the file never appears half written.
  // "exit 5" is there to tell two outcomes apart: if only the sleep were killed, the script would
  // go on and end with 5.
  pid_t pid = play(instance, "sleep 60 & echo $! > '" + part + "'; mv '" + part + "' '" +
                                 child_file.string() + "'; wait; exit 5");
  ASSERT_TRUE(cv::test::eventually([&] { return fs::exists(child_file); }));
  std::ifstream child_text(child_file);
  pid_t child = 0;
  child_text >> child;
  ASSERT_TRUE(alive(child));

  // Twice: both marks go with the one exit.
  ASSERT_TRUE(cv::play::stop_instance("g"));
  (void)cv::play::stop_instance("g");
  auto event = ended("g");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["forced"], true);
  // 128 + 9 = 137: the shell itself was killed too.
  EXPECT_EQ((*event)["code"], 128 + SIGKILL);
  EXPECT_TRUE(last_line("g").ends_with("[Launcher] Force closed"));
  // The sleep is not the launcher's own child, so its end may show a little later and is polled
  // for. The shell has already been reaped when the event arrives, so it needs no wait.
  EXPECT_TRUE(cv::test::eventually([&] { return !alive(child); }));
  EXPECT_FALSE(alive(pid));
  // A mark left over would make the next exit under this id look forced.
  EXPECT_FALSE(cv::play::take_stopping("g"));
}

TEST_F(Session, StoppingAGameThatIsNotRunningIsRefusedAndMarksNothing) {
  auto stopped = cv::play::stop_instance("nobody");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "That instance isn't running.");
  EXPECT_FALSE(cv::play::take_stopping("nobody"));
}

TEST_F(Session, ASaveFailureLeavesTheGameUnlistedAndSilent) {
  struct Case {
    std::string id;
    std::string message;
  };
  // The first id is no valid name; the second is valid but has no saved record.
  const Case cases[] = {
      {"bad|id", R"("bad|id" can't be used as a name.)"},
      {"deleted", "That instance no longer exists."},
  };
  for (const auto& c : cases) {
    auto game = cv::play::start_java("/bin/sh", script("exit 0"), env.root());
    ASSERT_TRUE(game);
    ::close(game->stdout_fd);
    ::close(game->stderr_fd);
    // The process was started, but the record can't be saved, so the session is refused before the
    // game is listed or announced.
    auto started = cv::play::start_session(c.id, {.id = c.id}, game->pid, settings_on_disk());
    ASSERT_FALSE(started) << c.id;
    EXPECT_EQ(started.error().message, c.message);
    EXPECT_FALSE(cv::mc::is_running(c.id));
  }
  std::lock_guard lock(mutex);
  EXPECT_TRUE(games.empty());
}

// The launch's copy of the record is older than the file by the time Java runs.
TEST_F(Session, LastPlayedKeepsChangesMadeWhileTheGameGotReady) {
  auto stale = make("g");
  // Changes the file alone: `stale` still has the old memory value, and writing it back whole
  // would lose 6144.
  ASSERT_TRUE(cv::mc::update_instance("g", [](cv::mc::Instance& i) { i.memory_mb = 6144; }));
  fs::path go = env.root() / "go";
  // The script is held so that its exit can't write to the record before the checks below.
  auto game = cv::play::start_java(
      "/bin/sh", script("while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done"), env.root());
  ASSERT_TRUE(game);
  ::close(game->stdout_fd);
  ::close(game->stderr_fd);
  ASSERT_TRUE(cv::play::start_session("g", stale, game->pid, settings_on_disk()));
  auto saved = cv::mc::load_instance("g");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->memory_mb, 6144u);
  EXPECT_GT(saved->last_played, 1700000000u);
  std::ofstream(go).put('\n');
  // Waits for the watcher to finish before the fixture goes away.
  EXPECT_TRUE(ended("g"));
}

// Discord follows the games: each start shows its activity, an end shows the
// game still running, the last end clears it; with Discord off nothing is sent.
TEST_F(Session, DiscordShowsTheLatestGameAndIsClearedByTheLastEnd) {
  fs::create_directories(env.root() / "run");
  ::setenv("XDG_RUNTIME_DIR", (env.root() / "run").c_str(), 1);
  ::setenv("TMPDIR", env.root().c_str(), 1);
  // The socket must be listening before the first game starts with Discord switched on.
  cv::test::FakeDiscord fake(env.root() / "run" / "discord-ipc-0");
  auto activities_of = [](const std::vector<cv::test::IpcRecord>& frames) {
    std::vector<std::string> out;
    for (const auto& frame : frames) {
      // Opcode 1 marks the frames that carry a command; the handshake is sent under another one.
      if (frame.opcode != 1) continue;
      auto activity = cv::json::parse(frame.payload)["args"]["activity"];
      out.push_back(activity.is_null() ? "cleared" : activity["details"].get<std::string>());
    }
    return out;
  };
  auto sent = [&](std::size_t count) {
    // The count must match exactly. Waiting after each change also fixes the order of the frames
    // before the next one is caused.
    return fake.wait_until(
        [&](const auto& frames) { return activities_of(frames).size() == count; });
  };
  auto make_held = [&](const std::string& id) {
    auto instance = make(id);
    fs::path go = env.root() / (id + ".go");
    play(instance, "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done");
    return go;
  };
  auto settings = cv::load_settings();
  settings.discord_status = true;
  ASSERT_TRUE(cv::save_settings(settings));
  auto a = make_held("a");
  ASSERT_TRUE(sent(1));
  auto b = make_held("b");
  ASSERT_TRUE(sent(2));
  // Only `c` starts after this save. `a` and `b` keep the setting they were started with, so their
  // ends are still sent.
  settings.discord_status = false;
  ASSERT_TRUE(cv::save_settings(settings));
  auto c = make_held("c");  // off for this one: its end sends nothing either
  std::ofstream(c).put('\n');
  ASSERT_TRUE(ended("c"));
  std::ofstream(b).put('\n');
  ASSERT_TRUE(ended("b"));
  // The third activity is `a` again, the game still running after `b` ended.
  ASSERT_TRUE(sent(3));
  std::ofstream(a).put('\n');
  ASSERT_TRUE(ended("a"));
  ASSERT_TRUE(sent(4));
  // `c` appears nowhere, neither for its start nor for its end.
  EXPECT_EQ(activities_of(fake.frames()),
            (std::vector<std::string>{"Name of a", "Name of b", "Name of a", "cleared"}));
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
}

// "The lines above say why" only holds when the game's last lines are in first.
TEST_F(Session, TheExitLineFollowsTheGamesLastLines) {
  auto instance = make("g");
  auto game = cv::play::start_java("/bin/sh", script("echo one; echo two >&2; echo three; exit 4"),
                             env.root());
  ASSERT_TRUE(game);
  // The output threads take over both descriptors, so this test doesn't close them.
  auto output = cv::console::start_output_threads("g", game->stdout_fd, game->stderr_fd, nullptr);
  // Handing the output to the session lets the exit line wait for these threads. Without that it
  // could land before "three".
  ASSERT_TRUE(cv::play::start_session("g", instance, game->pid, settings_on_disk(), std::move(output)));
  ASSERT_TRUE(ended("g"));
  auto lines = *cv::console::get_game_log("g");
  // Three lines from the game and one from the launcher. "two" comes through another pipe, so its
  // place isn't fixed and only the last line is compared.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines.back().ends_with("Minecraft stopped with code 4: the lines above say why"));
}

// A process the launcher cannot wait for (not its child) has no exit code.
TEST_F(Session, AnExitWithoutACodeIsAPlainClose) {
  auto instance = make("g");
  // The parent of the test process is alive but can't be waited for, so the session ends at once
  // while that process lives on. The pid is real: this test must not stop "g", or the parent would
  // be killed.
  ASSERT_TRUE(cv::play::start_session("g", instance, ::getppid(), settings_on_disk()));
  auto event = ended("g");
  ASSERT_TRUE(event);
  // The code is null and not 0, so a listener can tell an unknown result from a good one, though
  // the log line is the same.
  EXPECT_EQ(*event, (ordered_json{{"id", "g"}, {"running", false}, {"code", nullptr},
                                  {"forced", false}}));
  EXPECT_TRUE(last_line("g").ends_with("[Launcher] Minecraft closed"));
}

}  // namespace
