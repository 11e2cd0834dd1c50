/*
 * Checks how a version document, an instance, the settings and an account become the Java command
 * of a launch. The Launch fixture fills a fresh data folder and a GameFiles record, and its
 * build() runs the whole assembly; other tests call single steps with tables of cases.
 * write_classpath_file works on the finished JVM list and changes it in place, so it has to come
 * after the assembly. The host is a fixed Linux profile, so the machine running the tests does not
 * decide the documents' rules.
 */
#include "play/command_line.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "console/commands.hpp"
#include "console/game_log.hpp"
#include "base/endpoints.hpp"
#include "base/paths.hpp"
#include "mc/version_files.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;
using Lines = std::vector<std::string>;

const cv::mc::HostProfile kLinux{"linux", "6.1.0", "x86_64"};
using cv::test::read_file;

// A version file as the game-file check hands it over: read into its record.
cv::mc::VersionDocument fixture(const char* name) {
  return cv::mc::decode_version_document(cv::test::fixture(std::string("versions/") + name));
}

// The id, name, xuid and token turn up word for word in the expected game arguments. They all
// differ, so swapped fields would show.
cv::auth::Account account() {
  return {"c0ffee00-0000-4000-8000-000000000001", "Steve", "2535400000000001", "refresh",
          "game-token-abcdefghijklmnop",          0};
}

// A launch in a fresh data folder: the instance "inst" with its game directory.
struct Launch : ::testing::Test {
  cv::test::TempEnv env;
  fs::path data, game;
  cv::mc::GameFiles files;
  cv::mc::Instance instance;
  cv::Settings settings;

  void SetUp() override {
    cv::reset_paths_for_tests();
    data = cv::data_dir();
    game = data / "instances" / "inst" / "minecraft";
    fs::create_directories(game);
    instance.id = "inst";
    // Off here so that the expected JVM lists need no collector flags; the collector test turns it
    // on.
    settings.tuned_gc = false;
    files.java_major = 17;
    // None of these archives is created, as the command needs only their paths.
    files.classpath = {data / "libraries" / "a.jar", data / "libraries" / "b.jar",
                       data / "versions" / "x" / "x.jar"};
    files.natives_dir = data / "instances" / "inst" / "natives";
    files.assets_dir = data / "assets";
    files.asset_index = "5";
  }

  // Joined with ":", the separator on Linux, in the order of the list.
  std::string classpath() const {
    return files.classpath[0].string() + ":" + files.classpath[1].string() + ":" +
           files.classpath[2].string();
  }

  cv::play::JavaCommand build(const std::optional<cv::Quick>& quick = std::nullopt) {
    auto got = cv::play::build_java_command(files, instance, settings, account(), quick, game, kLinux);
    // An ASSERT cannot be used in a function that returns a value. A failed build is therefore
    // reported here and gives an empty command, on which the caller's own checks can still run.
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    return got ? *got : cv::play::JavaCommand{};
  }
};

TEST_F(Launch, ModernVersion) {
  files.version = "1.20.1";
  files.document = fixture("1.20.1.json");
  files.logging_arg =
      "-Dlog4j.configurationFile=" + (data / "assets" / "log_configs" / "client-1.12.xml").string();
  // The extra spaces have to vanish: this text gives the two arguments -Xss2M and -Dx=1, which
  // come after the version's own and before the logging argument.
  settings.jvm_args = "  -Xss2M   -Dx=1 ";
  auto natives = files.natives_dir.string();
  auto cmd = build(cv::Quick{std::nullopt, "myserver:25570"});

  // Compared as a whole because the order counts. The heap pair comes first, from the default
  // memory of 4096 MB and half of it, and is followed by the version's arguments with their
  // placeholders filled in.
  EXPECT_EQ(
      cmd.jvm,
      (Lines{"-Xmx4096M", "-Xms2048M", "-Djava.library.path=" + natives, "-Djna.tmpdir=" + natives,
             "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives,
             "-Dio.netty.native.workdir=" + natives, "-Dminecraft.launcher.brand=corvane-launcher",
             "-Dminecraft.launcher.version=" + std::string(cv::kVersion), "-cp", classpath(),
             "-Xss2M", "-Dx=1", *files.logging_arg}));
  EXPECT_EQ(cmd.main_class, "net.minecraft.client.main.Main");
  // A version with quick play takes host and port as one value, at the end of its own arguments.
  EXPECT_EQ(cmd.game, (Lines{"--username",
                             "Steve",
                             "--version",
                             "1.20.1",
                             "--gameDir",
                             game.string(),
                             "--assetsDir",
                             (data / "assets").string(),
                             "--assetIndex",
                             "5",
                             "--uuid",
                             "c0ffee00-0000-4000-8000-000000000001",
                             "--accessToken",
                             "game-token-abcdefghijklmnop",
                             "--clientId",
                             std::string(cv::endpoints().oauth_client_id),
                             "--xuid",
                             "2535400000000001",
                             "--userType",
                             "msa",
                             "--versionType",
                             "release",
                             "--quickPlayMultiplayer",
                             "myserver:25570"}));
  // Building the command for a server also leaves a line in the instance's game log. Its beginning
  // varies, so only the end is compared.
  auto kept = *cv::console::get_game_log("inst");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with("] [Launcher] Going straight to myserver:25570")) << kept[0];
}

// Versions without "arguments" get the default JVM arguments and their
// "minecraftArguments". A loader profile merged onto one has both lists,
// empty: they count as none.
TEST_F(Launch, LegacyVersionsAndTheirLoaderProfiles) {
  const json vanilla = cv::test::fixture("versions/1.12.2.json");
  const json forge = cv::mc::merge_version_json(
      {cv::test::fixture("versions/1.12.2-forge-14.23.5.2859.json"), vanilla});
  // Makes sure of the premise: after the merge both lists are there, and both are empty.
  ASSERT_EQ(forge["arguments"], json::parse(R"({"game": [], "jvm": []})"));
  struct Case {
    std::string version;
    const json* document;
    std::string main_class;
    Lines game_tail;  // after the user type
  };
  const Case cases[] = {
      {"1.12.2", &vanilla, "net.minecraft.client.main.Main", {"--versionType", "release"}},
      {"1.12.2-forge-14.23.5.2859",
       &forge,
       "net.minecraft.launchwrapper.Launch",
       {"--tweakClass", "net.minecraftforge.fml.common.launcher.FMLTweaker", "--versionType",
        "Forge"}},
  };
  files.java_major = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    files.version = c.version;
    files.document = cv::mc::decode_version_document(*c.document, "1.12.2");
    auto cmd = build(cv::Quick{std::nullopt, "myserver"});
    EXPECT_EQ(cmd.jvm,
              (Lines{"-Xmx4096M", "-Xms2048M", "-Djava.library.path=" + files.natives_dir.string(),
                     "-cp", classpath()}));
    EXPECT_EQ(cmd.main_class, c.main_class);
    Lines expected{"--username",    "Steve",
                   "--version",     c.version,
                   "--gameDir",     game.string(),
                   "--assetsDir",   (data / "assets").string(),
                   "--assetIndex",  "5",
                   "--uuid",        "c0ffee00-0000-4000-8000-000000000001",
                   "--accessToken", "game-token-abcdefghijklmnop",
                   "--userType",    "msa"};
    expected.insert(expected.end(), c.game_tail.begin(), c.game_tail.end());
    // Without quick play the address is split into two options. "myserver" names no port, so the
    // game's default of 25565 is filled in. The pair follows the version's own arguments.
    expected.insert(expected.end(), {"--server", "myserver", "--port", "25565"});
    EXPECT_EQ(cmd.game, expected);

    // Java 8 keeps the classpath on the command line and writes no file.
    auto jvm = cmd.jvm;
    // jvm is a copy, so it can be held against the untouched list in cmd.
    ASSERT_TRUE(cv::play::write_classpath_file("inst", files.java_major, jvm));
    EXPECT_EQ(jvm, cmd.jvm);
    EXPECT_FALSE(fs::exists(data / "instances" / "inst" / "classpath.txt"));
  }

  // A list with entries is the version's own, even beside "minecraftArguments".
  json own = forge;
  own["arguments"]["game"] = {"--own"};
  files.document = cv::mc::decode_version_document(own, "1.12.2");
  // One entry in the list is enough to leave "minecraftArguments" out altogether: the result is
  // --own and nothing else.
  EXPECT_EQ(build().game, Lines{"--own"});
}

TEST_F(Launch, Java9AndNewerReadTheClasspathFromAFile) {
  // A backslash and a double quote are file-name characters here.
  files.classpath.push_back("/odd\\na\"me.jar");
  // The option and its value are two elements, and a single @file argument takes their place. What
  // stood before and after them keeps its order.
  Lines jvm{"-Xmx4096M", "-classpath", classpath() + ":/odd\\na\"me.jar", "-Dafter=1"};
  ASSERT_TRUE(cv::play::write_classpath_file("inst", 17, jvm));
  auto file = data / "instances" / "inst" / "classpath.txt";
  EXPECT_EQ(jvm, (Lines{"-Xmx4096M", "@" + file.string(), "-Dafter=1"}));
  // Inside double quotes an argument file treats a backslash as an escape, so each backslash is
  // doubled and each quote gets one in front. Without that, Java would read the backslash and "n"
  // in this name as a line break. The file says -cp even though the list said -classpath.
  EXPECT_EQ(read_file(file), "-cp \"" + classpath() + ":/odd\\\\na\\\"me.jar\"\n");

  Lines last{"-Xmx1024M", "-cp"};  // nothing after the option: left alone
  ASSERT_TRUE(cv::play::write_classpath_file("inst", 17, last));
  EXPECT_EQ(last, (Lines{"-Xmx1024M", "-cp"}));

  Lines unwritable{"-cp", "x"};
  // The instance "never-made" has no folder, so the file cannot be created. The list must then
  // stay as it was, with no @file argument that leads nowhere.
  auto refused = cv::play::write_classpath_file("never-made", 17, unwritable);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("(os error 2)"), std::string::npos);
  EXPECT_EQ(unwritable, (Lines{"-cp", "x"}));
}

TEST_F(Launch, CollectorFlagsFollowTheHeapAndInstanceMemoryWins) {
  files.document = fixture("1.12.2.json");
  settings.tuned_gc = true;
  settings.memory_mb = 2048;
  // The instance's 6144 MB win over the 2048 MB of the settings, and the starting heap is half of
  // that, 3072.
  instance.memory_mb = 6144;
  auto cmd = build();
  ASSERT_GE(cmd.jvm.size(), 18u);
  EXPECT_EQ(cmd.jvm[0], "-Xmx6144M");
  EXPECT_EQ(cmd.jvm[1], "-Xms3072M");
  // The flags start at index 2, right after the heap pair. The library path is expected at index
  // 18, so there have to be sixteen of them.
  for (std::size_t i = 0; i < cv::play::tuned_gc_flags().size(); ++i)
    EXPECT_EQ(cmd.jvm[2 + i], cv::play::tuned_gc_flags()[i]);
  EXPECT_EQ(cmd.jvm[18], "-Djava.library.path=" + files.natives_dir.string());

  settings.tuned_gc = false;
  // The 1.12.2 arguments have no -XX: option of their own, so one found here could only come from
  // the tuned flags.
  for (const auto& arg : build().jvm) EXPECT_FALSE(arg.starts_with("-XX:")) << arg;
}

TEST_F(Launch, NoMainClassStopsTheLaunch) {
  // A main class that is not text counts as missing, just like an empty document.
  for (json doc : {json::object(), json{{"mainClass", 5}}}) {
    files.document = cv::mc::decode_version_document(doc);
    auto got = cv::play::build_java_command(files, instance, settings, account(),
                                      cv::Quick{std::nullopt, "myserver"}, game, kLinux);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "This version has no main class.");
  }
  // A server was asked for, yet the log is empty: the refusal comes before the line about going
  // straight to it is written.
  EXPECT_TRUE(cv::console::get_game_log("inst")->empty());
}

TEST_F(Launch, QuickPlayTargets) {
  // "My World" has the level.dat that makes a folder a world. "Empty" lacks it and has to be
  // turned down.
  fs::create_directories(game / "saves" / "My World");
  std::ofstream(game / "saves" / "My World" / "level.dat") << "nbt";
  fs::create_directories(game / "saves" / "Empty");
  fs::create_directories(game / "saves" / "..");
  const cv::mc::VersionDocument modern = fixture("1.20.1.json");
  const cv::mc::VersionDocument legacy = fixture("1.12.2.json");
  // Empty args mean that the game starts without going straight anywhere. A world that cannot be
  // opened does not fall back to the server, as the version without quick play shows; a blank
  // world counts as not given, and there the server is used.
  struct Case {
    const char* name;
    std::optional<std::string> world, server;
    const cv::mc::VersionDocument* version;
    Lines args;
  };
  // A world name with a slash, a backslash or a NUL is refused, even where it would lead to a real
  // save, as "My World/../My World" does. The NUL case gives its length, 10, because a plain
  // literal would end after "My World" and be a good name. A server that begins with a hyphen
  // could pass for an option, so it gives no arguments, and neither does one with a space.
  const Case cases[] = {
      {"world", " My World ", std::nullopt, &modern, {"--quickPlaySingleplayer", "My World"}},
      {"world wins over server",
       "My World",
       "myserver",
       &modern,
       {"--quickPlaySingleplayer", "My World"}},
      {"world on a version without quick play", "My World", "myserver", &legacy, {}},
      {"world without level.dat", "Empty", std::nullopt, &modern, {}},
      {"two dots", "..", std::nullopt, &modern, {}},
      {"slash", "My World/../My World", std::nullopt, &modern, {}},
      {"backslash", "a\\b", std::nullopt, &modern, {}},
      {"NUL", std::string("My World\0x", 10), std::nullopt, &modern, {}},
      {"blank world falls to the server",
       "  ",
       "myserver",
       &legacy,
       {"--server", "myserver", "--port", "25565"}},
      {"server with quick play",
       std::nullopt,
       "myserver:25570",
       &modern,
       {"--quickPlayMultiplayer", "myserver:25570"}},
      {"server with port, legacy",
       std::nullopt,
       "10.0.0.2:25570",
       &legacy,
       {"--server", "10.0.0.2", "--port", "25570"}},
      {"server starting with a hyphen", std::nullopt, "-Dx=1", &modern, {}},
      {"server with a space", std::nullopt, "my server", &legacy, {}},
      {"nothing", std::nullopt, std::nullopt, &modern, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cv::play::quick_play_arguments(cv::Quick{c.world, c.server}, game, *c.version), c.args)
        << c.name;
  EXPECT_TRUE(cv::play::quick_play_arguments(std::nullopt, game, modern).empty());
}

TEST_F(Launch, NativesFoldersNamedByArgumentsAreMade) {
  // SetUp does not make this folder. A folder is made for a -D value that is the natives folder or
  // lies under it, so "sub" appears and "elsewhere" does not.
  auto natives = files.natives_dir;
  cv::play::create_natives_folders(
      {"-Djava.library.path=" + natives.string(), "-Dother=" + (natives / "sub").string(),
       "-Dx=" + (data / "elsewhere").string(), natives.string()},
      natives);
  EXPECT_TRUE(fs::is_directory(natives));
  EXPECT_TRUE(fs::is_directory(natives / "sub"));
  EXPECT_FALSE(fs::exists(data / "elsewhere"));
}

TEST(CommandLine, HeapSize) {
  struct Case {
    std::uint32_t memory;
    Lines args;
  };
  // The memory is held between 1024 and 65536 MB, and -Xms is half of the result, rounded down. So
  // 4097 gives 2048, both 0 and 100 give 1024 and 512, and 100000 gives 65536 and 32768.
  const Case cases[] = {
      {4096, {"-Xmx4096M", "-Xms2048M"}},     {4097, {"-Xmx4097M", "-Xms2048M"}},
      {100, {"-Xmx1024M", "-Xms512M"}},       {0, {"-Xmx1024M", "-Xms512M"}},
      {100000, {"-Xmx65536M", "-Xms32768M"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::play::heap_arguments(c.memory), c.args) << c.memory;
}

TEST(CommandLine, PlaceholderExpansion) {
  // The value of "loop" is its own placeholder. It has to come out once as it stands, since
  // expanding a result again would never end.
  const cv::play::Placeholders values{{"auth_player_name", "Alex"},
                                {"auth_xuid", "42"},
                                {"user_type", "msa"},
                                {"loop", "${loop}"},
                                {"", "empty"}};
  struct Case {
    const char* text;
    const char* expanded;
  };
  // A name runs to the first closing brace, so "${user_type}}" leaves one brace over. An unknown
  // name, an opening that is never closed and a "$" apart from its brace stay as written.
  const Case cases[] = {
      {"${auth_player_name}", "Alex"},
      {"--name=${auth_player_name}!", "--name=Alex!"},
      {"${nope}", "${nope}"},
      {"abc${def", "abc${def"},
      {"${auth_xuid}${user_type}", "42msa"},
      {"${}", "empty"},
      {"${loop}", "${loop}"},
      {"$ {auth_xuid} ${auth_xuid", "$ {auth_xuid} ${auth_xuid"},
      {"a}b${user_type}}", "a}bmsa}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cv::play::expand_placeholders(c.text, values), c.expanded) << c.text;
  // The empty name is looked up like any other: above it had a value, and here, with no values at
  // all, the text stays.
  EXPECT_EQ(cv::play::expand_placeholders("${}", {}), "${}");
}

TEST(CommandLine, VersionArgumentsFollowTheirRules) {
  // An entry counts when it is text or has a "value", and when its rules allow the host. From a
  // list the text items are kept, so 7 is dropped between -Da and -Db. An object as the value, an
  // entry without one, a number and null add nothing. The demo entry is left out because its
  // feature is not on, and "game" gives no arguments because it is not a list.
  const json doc = json::parse(R"({"arguments": {"jvm": [
      "-Dplain",
      {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": "-Dlinux"},
      {"rules": [{"action": "allow", "os": {"name": "windows"}}], "value": "-Dwindows"},
      {"value": ["-Da", 7, "-Db"]},
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"value": {"not": "text"}},
      {"novalue": true},
      12, null],
    "game": "not a list"}})");
  const auto document = cv::mc::decode_version_document(doc);
  EXPECT_EQ(cv::play::version_arguments(document.jvm_arguments, kLinux),
            (Lines{"-Dplain", "-Dlinux", "-Da", "-Db"}));
  EXPECT_TRUE(cv::play::version_arguments(document.game_arguments, kLinux).empty());
  // A document that is not even an object decodes to one without arguments and does not fail.
  EXPECT_TRUE(
      cv::play::version_arguments(cv::mc::decode_version_document(json::array()).jvm_arguments, kLinux)
          .empty());
}

}  // namespace
