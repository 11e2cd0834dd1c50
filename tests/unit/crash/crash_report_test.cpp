// crash_report over an instance's real files: each rule from its own small
// console log, crash report or fatal-error log, with mod jars made here.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "crash/commands.hpp"
#include "fakes/zip_maker.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;
using cv::ordered_json;

// One mod to put in the mods folder: file is the name on disk, while id and name go into the
// fabric.mod.json inside it.
struct Jar {
  std::string file;
  std::string id;
  std::string name;
};

// Goes through the same write_value as answer(), so expected and actual explanations are compared
// as JSON and a mismatch prints every field.
ordered_json explanation(std::string title, std::string detail, std::vector<cv::ModRef> culprits,
                         std::string fix) {
  return cv::write_value(cv::crash::CrashExplanation{std::move(title), std::move(detail),
                                                     std::move(culprits), std::move(fix)});
}

// Sets the modification time alone. The first entry is the access time, which UTIME_OMIT leaves as
// it is. The ASSERT leaves only this helper when it fails, and the calling test goes on.
void set_mtime(const fs::path& path, std::time_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths found during an earlier test must not carry over. The fixture's TempEnv is built
    // before SetUp runs, so they are worked out again inside it.
    cv::reset_paths_for_tests();
    make_instance(0);
  }
  void TearDown() override { cv::reset_paths_for_tests(); }

  // Can be called again within a test to save the same instance with another memory size. A size
  // of 0 means that the instance sets none, and the settings or the default decide.
  void make_instance(std::uint32_t memory_mb) {
    cv::mc::Instance instance{.id = "crashy", .version = "1.20.4", .loader = "fabric"};
    // The start that logs are measured against: files much older than this belong to an earlier
    // session.
    instance.last_played = static_cast<std::uint64_t>(started);
    instance.memory_mb = memory_mb;
    ASSERT_TRUE(cv::mc::save_instance(instance));
    game = *cv::mc::game_dir("crashy");
  }
  // Makes the mods folder even for an empty list, so a case without jars has an empty folder and
  // not a missing one.
  void add_jars(const std::vector<Jar>& jars) {
    fs::create_directories(game / "mods");
    for (const auto& jar : jars)
      cv::test::write_zip(game / "mods" / jar.file,
                          {{"fabric.mod.json", json{{"id", jar.id}, {"name", jar.name}}.dump()}});
  }
  void write_console(const std::string& text) {
    cv::test::write_file(game / "logs" / "launcher-output.log", text);
  }
  // Returns the path so that a test can change the report's age with set_mtime.
  fs::path write_report(const std::string& name, const std::string& text) {
    auto path = game / "crash-reports" / name;
    cv::test::write_file(path, text);
    return path;
  }
  // A result without an explanation comes back as JSON null. If the call itself fails, the error
  // is recorded and the string "failed" returned, which matches no expected value and avoids
  // reading a result that isn't there. ASSERT can't be used here, as it needs a function returning
  // void.
  ordered_json answer() {
    auto got = cv::crash::crash_report("crashy");
    EXPECT_TRUE(got) << got.error().message;
    return got ? cv::write_value(*got) : ordered_json("failed");
  }

  cv::test::TempEnv env;
  // A minute in the past, so files written during the test are newer than the start and times a
  // few seconds after it are still behind the clock.
  const std::time_t started = std::time(nullptr) - 60;
  fs::path game;
};

TEST_F(CrashReport, EachRuleFromItsOwnLog) {
  struct Case {
    const char* what;
    // An empty text means that this file is not written at all, so each case has just the logs its
    // rule needs.
    std::string console, report, fatal;
    std::vector<Jar> jars;
    ordered_json expected;
  };
  // One id begins with the other, so a lookup has to match the whole id. The first row must end at
  // Sodium Extra and the second at Sodium.
  const std::vector<Jar> sodium = {{"sodium-extra-0.5.1.jar", "sodium-extra", "Sodium Extra"},
                                   {"sodium-0.5.3.jar", "sodium", "Sodium"}};
  // Names shown to the player come from the jars where one matches: the mixin row says FancyMenu
  // with its jar present, and the bare id fancymenu with no culprit without it. A jar with an
  // empty name is listed by its id, as optifabric is. The out-of-memory rows say 4.0 GB because
  // neither the instance nor the settings name a size. An expected nullptr means that no
  // explanation is given, which is a normal answer and no error.
  const Case cases[] = {
      {"a missing requirement; minecraft and the loader's own lines passed over",
       cv::test::fixture_text("crash/missing-mod.log"), "", "", sodium,
       explanation("Sodium Extra needs sodium",
                   "Sodium Extra won't run without sodium, which isn't installed. Switch Sodium "
                   "Extra off, or add sodium from Mods.",
                   {{"sodium-extra-0.5.1.jar", "Sodium Extra"}}, "")},
      {"a mod for another Minecraft version", cv::test::fixture_text("crash/wrong-minecraft.log"), "", "", sodium,
       explanation("Sodium is made for another Minecraft version",
                   "Sodium doesn't fit Minecraft 1.20.4. Switch it off, or check Mods for an "
                   "update made for 1.20.4.",
                   {{"sodium-0.5.3.jar", "Sodium"}}, "")},
      {"two mods that clash", cv::test::fixture_text("crash/incompatible.log"), "", "",
       {{"iris.jar", "iris", "Iris Shaders"}, {"optifabric.jar", "optifabric", ""}},
       explanation("Iris and OptiFabric can't run together",
                   "These two mods clash. Switch one of them off and play again.",
                   {{"iris.jar", "Iris Shaders"}, {"optifabric.jar", "optifabric"}}, "")},
      {"a duplicate mod naming none", cv::test::fixture_text("crash/duplicate.log"), "", "", sodium,
       explanation("A mod is installed twice",
                   "Two copies of the same mod are in the mods folder. Switch one off and play "
                   "again.",
                   {}, "")},
      {"a failed mixin", cv::test::fixture_text("crash/mixin.log"), "", "", {{"fancymenu.jar", "fancymenu", "FancyMenu"}},
       explanation("FancyMenu crashed the game",
                   "FancyMenu tried to change part of Minecraft and failed. It usually means it "
                   "doesn't fit Minecraft 1.20.4 or clashes with another mod. Switch it off and "
                   "play again, or look for an update in Mods.",
                   {{"fancymenu.jar", "FancyMenu"}}, "")},
      {"a failed mixin of a mod not in the folder", cv::test::fixture_text("crash/mixin.log"), "", "", {},
       explanation("fancymenu crashed the game",
                   "fancymenu tried to change part of Minecraft and failed. It usually means it "
                   "doesn't fit Minecraft 1.20.4 or clashes with another mod. Switch it off and "
                   "play again, or look for an update in Mods.",
                   {}, "")},
      {"a crash report's mod file", "", cv::test::fixture_text("crash/crash-mod-file.txt"), "",
       {{"examplemod-1.0.jar", "examplemod", "Example Mod"}},
       explanation("Example Mod crashed the game",
                   "The crash came from Example Mod. Switch it off and play again, or look for an "
                   "update in Mods.",
                   {{"examplemod-1.0.jar", "Example Mod"}}, "")},
      {"a crash report's suspected mod", "", cv::test::fixture_text("crash/crash-suspected.txt"), "",
       {{"example.jar", "examplemod", "Example Mod"}},
       explanation("Example Mod crashed the game",
                   "Minecraft suspects Example Mod. Switch it off and play again, or look for an "
                   "update in Mods.",
                   {{"example.jar", "Example Mod"}}, "")},
      {"a mod file not in the folder falls through to the report's description", "",
       cv::test::fixture_text("crash/crash-mod-file.txt"), "", {},
       explanation("Minecraft stopped with an error",
                   "The last error was: Mod loading error has occurred. The console has "
                   "everything it printed.",
                   {}, "")},
      {"out of memory in the console", cv::test::fixture_text("crash/out-of-memory.log"), "", "", {},
       explanation("Minecraft ran out of memory",
                   "It had 4.0 GB. Give it more in Settings, under Memory, and play again.", {},
                   "memory")},
      {"out of memory in the fatal-error log", "", "", cv::test::fixture_text("crash/hs_err_memory.log"), {},
       explanation("Minecraft ran out of memory",
                   "It had 4.0 GB. Give it more in Settings, under Memory, and play again.", {},
                   "memory")},
      {"a class for a newer Java", cv::test::fixture_text("crash/newer-java.log"), "", "", {},
       explanation("Something here needs Java 21",
                   "A mod in this instance was built for Java 21, newer than the Java the game "
                   "started with. If Settings names a Java of its own, clear it so the launcher "
                   "uses Mojang's, or remove the mod.",
                   {}, "java")},
      {"a class for a Java it does not name", cv::test::fixture_text("crash/newer-java-unnamed.log"), "", "", {},
       explanation("Something here needs a newer Java",
                   "A mod in this instance was built for a newer Java, newer than the Java the "
                   "game started with. If Settings names a Java of its own, clear it so the "
                   "launcher uses Mojang's, or remove the mod.",
                   {}, "java")},
      {"a Linux driver in the problem frame", "", "", cv::test::fixture_text("crash/hs_err_nvidia.log"), {},
       explanation("The graphics driver stopped the game",
                   "This crash happened in the graphics driver, not in Minecraft or a mod. "
                   "Updating the graphics driver (from AMD, NVIDIA or Intel) usually fixes it.",
                   {}, "driver")},
      {"a Windows driver in the problem frame, whatever the console says",
       cv::test::fixture_text("crash/caused-by.log"), "", cv::test::fixture_text("crash/hs_err_amd_windows.log"), {},
       explanation("The graphics driver stopped the game",
                   "This crash happened in the graphics driver, not in Minecraft or a mod. "
                   "Updating the graphics driver (from AMD, NVIDIA or Intel) usually fixes it.",
                   {}, "driver")},
      {"a GLFW error in the console", cv::test::fixture_text("crash/glfw.log"), "", "", {},
       explanation("The graphics driver stopped the game",
                   "This crash happened in the graphics driver, not in Minecraft or a mod. "
                   "Updating the graphics driver (from AMD, NVIDIA or Intel) usually fixes it.",
                   {}, "driver")},
      {"the last error, both prefixes removed", cv::test::fixture_text("crash/caused-by.log"), "", "", {},
       explanation("Minecraft stopped with an error",
                   "The last error was: java.lang.IllegalStateException: Lighting engine already "
                   "closed. The console has everything it printed.",
                   {}, "")},
      {"nothing recognised", "[12:00:00] [main/INFO]: Stopping!\n", "", "", sodium, nullptr},
      {"no logs at all", "", "", "", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Clears the logs, reports and jars of the case before. The instance's own record is not in
    // this folder, so crash_report can still find the instance.
    fs::remove_all(game, ec);
    add_jars(c.jars);
    if (!c.console.empty()) write_console(c.console);
    if (!c.report.empty()) write_report("crash-2024-05-01_12.00.00-client.txt", c.report);
    // hs_err_pid followed by a process id is the JVM's usual name for its fatal-error log. It lies
    // directly in the game folder, not under logs or crash-reports.
    if (!c.fatal.empty()) cv::test::write_file(game / "hs_err_pid4242.log", c.fatal);
    EXPECT_EQ(answer(), c.expected);
  }
}

TEST_F(CrashReport, APipeAmongTheModsIsPassedOver) {
  add_jars({{"fancymenu.jar", "fancymenu", "FancyMenu"}});
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. A search that opened everything named .jar would hang.
  ASSERT_EQ(::mkfifo((game / "mods" / "x.jar").c_str(), 0600), 0);
  // The log blames a mod by its id, so the report has to go through the jars to find its name and
  // meets the pipe on the way.
  write_console(cv::test::fixture_text("crash/mixin.log"));
  // Runs under a time limit, so a hang fails this test and doesn't block the whole run. The checks
  // below peel off three layers in turn: finished in time, no error, and an explanation present.
  auto got = cv::test::finishes_within([] { return cv::crash::crash_report("crashy"); });
  ASSERT_TRUE(got) << "the report waited for a writer of the pipe";
  ASSERT_TRUE(*got) << got->error().message;
  const auto& report = got->value();
  ASSERT_TRUE(report);
  EXPECT_EQ(cv::write_value(*report)["culprits"],
            ordered_json::parse(R"([{"file":"fancymenu.jar","name":"FancyMenu"}])"));
}

// The instance's own size comes first, then the settings, then 4 GB. The last row has both, and
// the instance's 3000 wins over 8192. Megabytes are divided by 1024 and shown with one decimal:
// 3000 / 1024 is about 2.93, shown as 2.9.
TEST_F(CrashReport, MemoryOfTheInstanceOrTheSettings) {
  write_console(cv::test::fixture_text("crash/out-of-memory.log"));
  struct Case {
    std::uint32_t instance_mb;
    std::optional<std::uint32_t> settings_mb;
    const char* gigabytes;
  } cases[] = {{0, std::nullopt, "4.0"}, {6144, std::nullopt, "6.0"}, {0, 5120, "5.0"},
               {3000, 8192, "2.9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gigabytes);
    std::error_code ec;
    // Removes the settings of the case before, so a row without settings_mb really runs without
    // any.
    fs::remove(cv::data_dir() / "settings.json", ec);
    if (c.settings_mb) {
      cv::Settings settings;
      settings.memory_mb = *c.settings_mb;
      ASSERT_TRUE(cv::save_settings(settings));
    }
    // Saves the instance again under the same id, now with this case's memory size.
    make_instance(c.instance_mb);
    EXPECT_EQ(answer()["detail"], std::string("It had ") + c.gigabytes +
                                      " GB. Give it more in Settings, under Memory, and play again.");
  }
}

TEST_F(CrashReport, LogsOlderThanTheLastStartAreIgnored) {
  // Old enough: more than five seconds before the start.
  auto old_report = write_report("crash-old-client.txt", "Description: An old crash\n");
  // One second past the limit. With the fatal-error log just as old, nothing is left to explain
  // and the answer is null.
  set_mtime(old_report, started - 6);
  cv::test::write_file(game / "hs_err_pid1.log", cv::test::fixture_text("crash/hs_err_memory.log"));
  set_mtime(game / "hs_err_pid1.log", started - 6);
  EXPECT_EQ(answer(), nullptr);

  // Up to five seconds before the start still counts.
  auto recent = write_report("crash-recent-client.txt", "Description: A recent crash\n");
  // Exactly five seconds before the start, so the limit itself still counts. The older report and
  // the fatal-error log are still out of range, which leaves this description as the answer.
  set_mtime(recent, started - 5);
  EXPECT_EQ(answer()["detail"],
            "The last error was: A recent crash. The console has everything it printed.");
  // Now the fatal-error log is recent enough too, and its memory finding goes ahead of the
  // report's plain description.
  set_mtime(game / "hs_err_pid1.log", started - 4);
  EXPECT_EQ(answer()["fix"], "memory");
}

TEST_F(CrashReport, TheNewestReportIsRead) {
  auto older = write_report("crash-a-client.txt", "Description: First crash\n");
  auto newer = write_report("crash-b-client.txt", "Description: Second crash\n");
  // Given the newest time of the three but a .log ending, so it must be passed over and the second
  // .txt report chosen.
  auto other = write_report("crash-c-client.log", "Description: Not a report\n");
  // The times are set by hand because files written this quickly one after another could end up
  // with the same one.
  set_mtime(older, started + 1);
  set_mtime(newer, started + 2);
  set_mtime(other, started + 3);
  EXPECT_EQ(answer()["detail"],
            "The last error was: Second crash. The console has everything it printed.");
}

TEST_F(CrashReport, ConsoleComesBeforeTheReport) {
  // The text stops without a line break, so the last line has to be read even when it is
  // unfinished.
  write_console("[12:00:00] [main/INFO]: Stopping!\nCaused by: java.lang.Error: from the console");
  // This description would give an explanation by itself, so the answer below shows that the
  // console was preferred and not merely the only source.
  write_report("crash-x-client.txt", "Description: from the report\n");
  EXPECT_EQ(answer()["detail"],
            "The last error was: java.lang.Error: from the console. The console has everything "
            "it printed.");
}

TEST_F(CrashReport, AnInstanceThatCannotBeRead) {
  // The first id is a valid name with no instance behind it, the second can't be a name at all.
  // Both must come back as errors, unlike an instance without logs, which gives a successful null.
  struct Case {
    const char* id;
    const char* message;
  } cases[] = {
      {"gone", "That instance no longer exists."},
      {"../up", "\"../up\" can't be used as a name."},
  };
  for (const auto& c : cases) {
    auto got = cv::crash::crash_report(c.id);
    // Stops here if the call succeeded, because the next line reads an error that would not be
    // there.
    ASSERT_FALSE(got) << c.id;
    EXPECT_EQ(got.error().message, c.message);
  }
}

}  // namespace
