// The launch: refusals before anything happens, the stopping failures and
// what they leave, the loader-dependent steps, and one whole launch with a
// stand-in Java that records its command line.
#include "console/commands.hpp"
#include "play/launch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "console/game_log.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"
#include "support/events.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/play_world.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Everything sent, and the story the launch tests read from it.
struct Events : test::EventRecorder {
  // The progress stages and "game" events in order, as short texts.
  std::vector<std::string> story() {
    std::vector<std::string> out;
    for (auto& [name, payload] : all()) {
      if (name == "progress") out.push_back(payload["stage"].get<std::string>());
      if (name == "game") out.push_back(payload["running"].get<bool>() ? "game on" : "game off");
      if (name == "game-log" && payload.contains("reset")) out.push_back("reset");
    }
    return out;
  }
};

// Compares whole entries, so "Stopped" would not match a longer stage that merely contains the
// word.
bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

auth::Account steve() {
  return {.uuid = "0f1e2d3c", .name = "Steve", .xuid = "2535", .mc_token = "game-token-77"};
}

// The smallest document a launch can use. The placeholders are filled from the account and the
// files, so "--username ${auth_player_name}" reaches Java as "--username" and "Steve".
json version_document() {
  return {
      {"mainClass", "net.minecraft.client.main.Main"},
      {"arguments",
       {{"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}},
        {"game", {"--username", "${auth_player_name}", "--accessToken", "${auth_access_token}"}}}}};
}

class LaunchTest : public ::testing::Test {
 public:
  // One test calls this again between its rows, so it must bring back the services and the files
  // from any state. It does not touch the counters, which that test clears by itself.
  void SetUp() override {
    reset_paths_for_tests();
    ASSERT_TRUE(save_settings(test::quiet_settings()));
    services.account = [this]() -> Result<auth::Account> {
      ++account_calls;
      return steve();
    };
    // The lambda reads the fixture's files when it is called, not when it is set, so a test can
    // still change the Java path or the document after SetUp.
    services.install = [this](mc::Instance&, const Settings&) -> Result<mc::GameFiles> {
      return files;
    };
    services.add_dependencies = [](std::string_view) -> Result<deps::MissingDependencies> {
      return deps::MissingDependencies{};
    };
    // Failing is the default on purpose: a launch goes on without Fabric API. The rows for Fabric
    // 1.21.11 below still reach the dependency check after this error.
    services.add_fabric_api = [](std::string_view) -> Result<> { return fail("offline"); };
    // Records the account instead of writing a file, so tests can tell whether this step was
    // reached and for whom.
    services.write_service_file = [this](auth::Account account) {
      service_files.push_back(account.uuid);
    };
    files.version = "1.21.1";
    // No such program exists, so a launch with the default files runs through all its preparation
    // and then fails at the start of Java. Tests that need a running process replace the path.
    files.java = "/nonexistent/bin/java";
    files.java_major = 17;
    files.classpath = {env.data() / "libraries" / "a.jar", env.data() / "versions" / "c.jar"};
    files.natives_dir = env.data() / "natives" / "1.21.1";
    files.document = mc::decode_version_document(version_document());
  }
  // Paths are reset after the test too, so the next one does not keep paths into a temporary
  // folder that is about to go.
  void TearDown() override { reset_paths_for_tests(); }

  // Saves over any instance with the same id. Loops call it for each row to undo what the last row
  // changed, such as a deleted folder, a development path or a preset.
  mc::Instance make(std::string id, std::string loader = "vanilla", std::string version = "1.21.1") {
    mc::Instance instance{.id = std::move(id),
                      .name = "World Tour",
                      .version = std::move(version),
                      .loader = std::move(loader)};
    EXPECT_TRUE(mc::save_instance(instance));
    return instance;
  }
  fs::path game(const std::string& id) { return *mc::game_dir(id); }

  // Declared first, so it is built before the members and the SetUp that use its paths, and
  // destroyed after all of them.
  test::TempEnv env;
  Events events;
  play::LaunchServices services;
  mc::GameFiles files;
  int account_calls = 0;
  std::vector<std::string> service_files;  // the accounts the service file was started with
};

TEST_F(LaunchTest, RefusalsBeforeTheLaunchSendNothing) {
  make("a");
  // Only an entry in the running list; no process is started, and the number is never used as a
  // real one here.
  mc::add_running_game({"a", 4242});
  EXPECT_EQ(play::launch_instance_with("a", std::nullopt, services).error().message,
            "This instance is already running.");
  {
    // A mod installed while the game runs does not make the game "getting ready".
    auto content = mc::mark_busy_as("a", mc::JobKind::content, "A test job");
    ASSERT_TRUE(content);
    events.clear();
    EXPECT_EQ(play::launch_instance_with("a", std::nullopt, services).error().message,
              "This instance is already running.");
  }
  // Without this the launch below would be refused as already running, and the check for a
  // preparation in progress would not be reached.
  mc::remove_running_game("a");

  auto other = mc::mark_busy("a", "A test job");
  ASSERT_TRUE(other);
  // Clears what the set-up steps may have sent, so the empty list checked below speaks for the
  // refused launch alone.
  events.clear();
  EXPECT_EQ(play::launch_instance_with("a", std::nullopt, services).error().message,
            "This instance is already getting ready.");
  // A refused launch must not release a mark it did not take.
  EXPECT_TRUE(mc::is_getting_ready("a"));  // the other preparation keeps its mark
  EXPECT_TRUE(events.all().empty());
  EXPECT_EQ(account_calls, 0);
  EXPECT_TRUE(service_files.empty());
}

TEST_F(LaunchTest, AFailedStepStopsTheLaunchWithItsSentence) {
  struct Case {
    std::string name;
    // Takes the fixture, so that a row can break one service, one file or the stored instance
    // while everything else stays in working order.
    std::function<void(LaunchTest&)> arrange;
    std::string message;
    // Also stands for having passed the account step. Rows with true expect one started service
    // file, rows with false expect none.
    bool console_reset;
    bool asks_account = true;
  } cases[] = {
      {"missing instance", [](LaunchTest&) { fs::remove_all(*instance_dir("a")); },
       "That instance no longer exists.", false, false},
      {"development instance",
       [](LaunchTest&) {
         (void)mc::update_instance("a", [](mc::Instance& i) { i.dev = "/home/dev/client"; });
       },
       "This is a development instance. It only runs in the launcher's development copy.", false,
       false},
      {"no account",
       [](LaunchTest& t) {
         // This replacement does not count its calls. That is why the row expects a count of 0
         // although the launch does ask for the account.
         t.services.account = []() -> Result<auth::Account> { return fail("Sign in first."); };
       },
       "Sign in first.", false, false},
      {"installation",
       [](LaunchTest& t) {
         t.services.install = [](mc::Instance&, const Settings&) -> Result<mc::GameFiles> {
           return fail("Could not reach piston-meta.mojang.com (timed out)");
         };
       },
       "Could not reach piston-meta.mojang.com (timed out)", true},
      {"no main class", [](LaunchTest& t) { t.files.document.main_class.reset(); },
       "This version has no main class.", true},
      {"java missing", [](LaunchTest&) {},
       "Java didn't start (/nonexistent/bin/java): No such file or directory (os error 2)", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    make("a");
    // Gives the console something to lose: a failure before the reset must leave the last
    // session's lines readable.
    console::add_launcher_line("a", "line of the last session");
    auto before = console::get_game_log("a")->size();
    c.arrange(*this);

    auto launched = play::launch_instance_with("a", std::nullopt, services);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message, c.message);
    auto story = events.story();
    ASSERT_FALSE(story.empty());
    // However far the launch came, the last thing sent is this stage, so a progress display does
    // not stay on an unfinished step.
    EXPECT_EQ(story.back(), "Stopped");
    EXPECT_EQ(has(story, "reset"), c.console_reset);
    auto log = *console::get_game_log("a");
    // The count is compared only when no reset is expected. After a reset the log holds this
    // launch's own lines, and their number is not fixed here.
    if (!c.console_reset) {
      EXPECT_EQ(log.size(), before);
    }
    // A failure must release the preparation mark, or the next attempt would be refused as already
    // getting ready.
    EXPECT_FALSE(mc::is_getting_ready("a"));
    EXPECT_FALSE(mc::is_running("a"));

    EXPECT_EQ(account_calls, c.asks_account ? 1 : 0);
    // Started right after the account and the settings, before the console and the files.
    EXPECT_EQ(service_files,
              c.console_reset ? std::vector<std::string>{"0f1e2d3c"} : std::vector<std::string>{});

    SetUp();  // fresh services and files for the next row
    // SetUp puts back the services and files but leaves these three as they are. Uncleared, the
    // next row would see two account calls where it expects one.
    account_calls = 0;
    service_files.clear();
    events.clear();
  }
}

// The installation finds the player's Java in the settings this launch read.
TEST_F(LaunchTest, InstallsWithTheLaunchsSettings) {
  Settings settings = load_settings();
  settings.java_path = "/opt/jdk/bin/java";
  ASSERT_TRUE(save_settings(settings));
  make("a");
  std::string given;
  // Notes the path and then fails, so the launch ends here and the Java named in the settings is
  // never started.
  services.install = [&](mc::Instance&, const Settings& read) -> Result<mc::GameFiles> {
    given = read.java_path;
    return fail("offline");
  };
  ASSERT_FALSE(play::launch_instance_with("a", std::nullopt, services));
  EXPECT_EQ(given, "/opt/jdk/bin/java");
}

TEST_F(LaunchTest, AFailedJavaStartLeavesAnEmptyOutputLog) {
  make("a");
  fs::create_directories(game("a") / "logs");
  // Old content is needed to tell a log that was emptied from one that was never written.
  test::write_file(game("a") / "logs" / "launcher-output.log", "old session\n");
  ASSERT_FALSE(play::launch_instance_with("a", std::nullopt, services));
  EXPECT_EQ(test::read_file(game("a") / "logs" / "launcher-output.log"), "");
  // The natives folder and the classpath file are made before Java is started, so both are there
  // even though the start failed.
  EXPECT_TRUE(fs::is_directory(files.natives_dir));
  EXPECT_TRUE(fs::exists(*instance_dir("a") / "classpath.txt"));
}

TEST_F(LaunchTest, LoaderDecidesTheModSteps) {
  struct Case {
    std::string loader;
    std::string version;
    // Expected only for Fabric, with a version the client mod fits, and with the client wanted
    // either by the setting or by a preset. The last two rows differ only in the preset, which
    // turns false into true.
    bool fabric_api;
    // Independent of the client mod: Quilt and Fabric rows expect the check, vanilla and Forge
    // rows do not.
    bool dependencies;
    bool everywhere = true;  // the setting client_everywhere
    std::string preset;
  } cases[] = {
      {"vanilla", "1.21.1", false, false},
      {"forge", "1.21.11", false, false},
      {"quilt", "1.21.11", false, true},
      {"fabric", "1.21.1", false, true},  // the client mod does not fit 1.21.1
      {"fabric", "1.21.11", true, true},
      {"fabric", "1.21.11", false, true, false},
      {"fabric", "1.21.11", true, true, false, "pvp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loader + " " + c.version + (c.everywhere ? "" : " only presets") + " " +
                 c.preset);
    Settings settings = load_settings();
    settings.client_everywhere = c.everywhere;
    ASSERT_TRUE(save_settings(settings));
    make("a", c.loader, c.version);
    (void)mc::update_instance("a", [&](mc::Instance& i) { i.preset = c.preset; });
    // Starts from 0 in each row. The lambda below holds a reference to it, so the service has to
    // be set again before the next launch.
    int dependency_checks = 0;
    services.add_dependencies = [&](std::string_view id) -> Result<deps::MissingDependencies> {
      EXPECT_EQ(id, "a");
      ++dependency_checks;
      return deps::MissingDependencies{};
    };
    ASSERT_FALSE(play::launch_instance_with("a", std::nullopt, services));  // stops at Java
    auto story = events.story();
    // The stage shows that the step was begun, not that it worked: the Fabric API service in this
    // fixture always answers with an error.
    EXPECT_EQ(has(story, "Adding Fabric API"), c.fabric_api);
    EXPECT_EQ(has(story, "Checking what the mods need"), c.dependencies);
    EXPECT_EQ(dependency_checks, c.dependencies ? 1 : 0);
    events.clear();
  }
}

TEST_F(LaunchTest, DependencyResultsBecomeConsoleLines) {
  struct Case {
    // An error here is not a launch failure. That row expects no lines about dependencies, and its
    // launch still goes on to the missing Java like the others.
    Result<deps::MissingDependencies> answer;
    std::vector<std::string> lines;
  } cases[] = {
      {deps::MissingDependencies{}, {}},
      {fail("The catalogue is unreachable."), {}},
      {deps::MissingDependencies{.added = {"cloth-config-15.jar", "architectury-13.jar"}},
       {"Added what the mods need: cloth-config-15.jar, architectury-13.jar"}},
      {deps::MissingDependencies{.added = {"a.jar"}, .unknown = {"secretmod", "other"}},
       {"Added what the mods need: a.jar",
        "Not found on Modrinth, so not added: secretmod, other (Minecraft may say these are "
        "missing)"}},
      {deps::MissingDependencies{
           .added = {"a.jar"},
           .unknown = {"secretmod"},
           .switched_off = {{.file = "x-0.9.jar.disabled", .title = "X Mod",
                             .needed_by = {"Y Mod"}},
                            {.file = "lib.jar.disabled", .title = "lib.jar",
                             .needed_by = {"A Mod", "b.jar"}},
                            {.file = "api.jar.disabled", .title = "API",
                             .needed_by = {"A", "B", "C"}}}},
       {"Added what the mods need: a.jar", "X Mod is switched off; Y Mod needs it.",
        "lib.jar is switched off; A Mod and b.jar need it.",
        "API is switched off; A, B and C need it.",
        "Not found on Modrinth, so not added: secretmod (Minecraft may say these are missing)"}},
  };
  for (const auto& c : cases) {
    make("a", "fabric");
    // The lambda refers to the current row, so it is replaced in every round before the launch
    // uses it.
    services.add_dependencies = [&](std::string_view) { return c.answer; };
    ASSERT_FALSE(play::launch_instance_with("a", std::nullopt, services));
    std::vector<std::string> lines;
    auto log = *console::get_game_log("a");
    // Keeps only the lines about dependencies, in console order, so the comparison also fixes
    // their sequence: added files, then switched-off mods, then unknown ones.
    for (const auto& line : log)
      if (line.find("what the mods need") != std::string::npos ||
          line.find("switched off") != std::string::npos ||
          line.find("Not found on Modrinth") != std::string::npos)
        lines.push_back(line.substr(line.find("] [Launcher] ") + 13));
    // The 13 skipped above is the length of "] [Launcher] ", so the time and the launcher's prefix
    // fall away and the sentences compare exactly.
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(LaunchTest, TheInstancesMemoryReplacesTheSettingForOneLaunch) {
  struct Case {
    // A value of 0 means that the instance has no memory of its own and the setting applies. The
    // starting heap is half the maximum: 6144 gives 3072, and 2048 gives 1024.
    std::uint32_t instance_mb;
    std::string heap;
  } cases[] = {{6144, "-Xmx6144M\n-Xms3072M\n"}, {0, "-Xmx2048M\n-Xms1024M\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance_mb);
    Settings settings = load_settings();
    settings.memory_mb = 2048;
    ASSERT_TRUE(save_settings(settings));
    // Each row records to its own file. With a shared one, the wait below would be satisfied at
    // once by the arguments of the row before.
    auto record = env.root() / ("java-args-" + std::to_string(c.instance_mb) + ".txt");
    files.java = test::fake_program(env.root() / "runtime" / "bin", "java", record);
    make("a");
    (void)mc::update_instance("a", [&](mc::Instance& i) { i.memory_mb = c.instance_mb; });
    // Drops the last row's "game off", which would otherwise end the wait at the bottom of the
    // loop too early.
    events.clear();

    ASSERT_TRUE(play::launch_instance_with("a", std::nullopt, services));
    ASSERT_TRUE(test::eventually([&] { return fs::exists(record); }));
    EXPECT_NE(test::read_file(record).find(c.heap), std::string::npos);
    // The instance's memory counts for this launch only and must not be written back into the
    // stored settings.
    EXPECT_EQ(load_settings().memory_mb, 2048u);
    // The next row launches the same instance, which would be refused as already running if this
    // game had not ended yet.
    ASSERT_TRUE(test::eventually([&] { return has(events.story(), "game off"); }));
  }
}

TEST_F(LaunchTest, StartsJavaAndHandsTheGameToTheSession) {
  auto record = env.root() / "java-args.txt";
  files.java = test::fake_program(env.root() / "runtime" / "bin", "java", record);
  make("a");

  ASSERT_TRUE(play::launch_instance_with("a", std::nullopt, services));
  EXPECT_FALSE(mc::is_getting_ready("a"));
  ASSERT_TRUE(test::eventually([&] { return fs::exists(record); }));

  auto args = test::read_file(record);
  // Java reads further arguments from a file given as @path, so the classpath is handed over by
  // file name instead of standing on the command line.
  EXPECT_NE(args.find("@" + (*instance_dir("a") / "classpath.txt").string() + "\n"),
            std::string::npos);
  EXPECT_NE(args.find("net.minecraft.client.main.Main\n--username\nSteve\n"), std::string::npos);

  auto story = events.story();
  std::vector<std::string> expected = {"reset", "Starting Minecraft", "game on", "Playing"};
  std::vector<std::string> start(story.begin(),
                                 story.begin() + std::min(story.size(), std::size_t{4}));
  EXPECT_EQ(start, expected);
  EXPECT_GT(mc::load_instance("a")->last_played, 0u);
  // Waiting for the end also keeps the process from outliving the test and its temporary folder.
  EXPECT_TRUE(test::eventually([&] { return has(events.story(), "game off"); }));
  EXPECT_FALSE(mc::is_running("a"));

  // The game token went to Java only, never to the console.
  auto log = *console::get_game_log("a");
  for (const auto& line : log) EXPECT_EQ(line.find("game-token-77"), std::string::npos);
}

}  // namespace
}  // namespace cv
