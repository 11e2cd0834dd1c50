// The core's own commands through the dispatch: links, folders, memory and
// settings, with the opener and the memory source replaced.
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "calls.hpp"
#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "platform/memory.hpp"
#include "platform/opener.hpp"
#include "support/temp_env.hpp"

namespace cv::app {
namespace {

using test::error;
using test::invoke;
using test::ok;

// Swaps the process-wide opener for one that records targets, so a test can call the opening
// commands without a browser or file manager starting. Tests steer the outcome through
// open_failure_ and read what reached the opener from opened_.
class ShellCommands : public ::testing::Test {
 protected:
  // env_ is a member, so it is already constructed when this runs, and the path reset happens with
  // the temporary environment in place.
  void SetUp() override {
    reset_paths_for_tests();
    // set_opener hands back the opener it replaces, which TearDown puts back. The new one captures
    // this, so it must not stay installed longer than the fixture lives.
    previous_ =
        platform::set_opener(platform::Opener{[this](const std::string& target) -> Result<> {
                                                // Recorded before the failure check, so opened_ also
                                                // shows targets whose opening was made to fail.
                                                opened_.push_back(target);
                                                // An empty text means success; a test sets any other
                                                // text to make every later opening fail with exactly
                                                // that message.
                                                if (!open_failure_.empty())
                                                  return fail(open_failure_);
                                                return {};
                                              },
                                              [](const std::filesystem::path&) {}});
  }
  // Runs before the members are destroyed, so the opener that writes to opened_ is gone before
  // opened_ is.
  void TearDown() override {
    platform::set_opener(std::move(previous_));
    reset_paths_for_tests();
  }

  // Spelled out from env_ instead of being derived from data_dir(), so a data folder computed
  // wrongly by the code under test shows up as a mismatch.
  std::filesystem::path instances() const { return env_.data() / "CorvaneLauncher" / "instances"; }

  test::TempEnv env_;
  platform::Opener previous_;
  std::vector<std::string> opened_;
  std::string open_failure_;
};

TEST_F(ShellCommands, OpenUrlTakesOnlyHttpsLinksWithoutWhiteSpaceOrQuotes) {
  struct Case {
    std::string url;
    bool opens;
  } cases[] = {
      {"https://example.com/page?q=1", true},
      {"https://", true},
      {"https://example.com/it's#part", true},
      {"https://example.com/caf\xC3\xA9/\xE6\x97\xA5", true},
      {"https://example.com/\xE2\x80\x8B", true},  // U+200B is not white space
      {"https://example.com/\xE1\xA0\x8E", true},  // neither is U+180E
      {"HTTPS://example.com", false},
      {"Https://example.com", false},
      {"http://example.com", false},
      {" https://example.com", false},
      {"https:/example.com", false},
      {"", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\tb", false},
      {"https://example.com/\n", false},
      {"https://example.com/\r", false},
      {"https://example.com/\v", false},
      {"https://example.com/\f", false},
      {"https://example.com/\"onload", false},
      {"https://example.com/\xC2\x85", false},      // U+0085
      {"https://example.com/a\xC2\xA0z", false},    // U+00A0
      {"https://example.com/\xE1\x9A\x80", false},  // U+1680
      {"https://example.com/\xE2\x80\x80", false},  // U+2000
      {"https://example.com/\xE2\x80\x8A", false},  // U+200A
      {"https://example.com/\xE2\x80\xA8", false},  // U+2028
      {"https://example.com/\xE2\x80\xA9", false},  // U+2029
      {"https://example.com/\xE2\x80\xAF", false},  // U+202F
      {"https://example.com/\xE2\x81\x9F", false},  // U+205F
      {"https://example.com/\xE3\x80\x80", false},  // U+3000
      {"https://example.com/\xFF", false},          // not UTF-8
      {"https://example.com/\xC0\xA0", false},      // an over-long space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // opened_ grows over the whole test, so each row has to start from an empty list for the
    // comparison below to hold.
    opened_.clear();
    EXPECT_EQ(invoke("open_url", json{{"url", c.url}}),
              c.opens ? ok("null") : error("Only https links can be opened."));
    // An accepted link reaches the opener once and byte for byte as given; a refused one must not
    // reach it at all.
    EXPECT_EQ(opened_, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
  }
}

TEST_F(ShellCommands, OpenUrlAnswersTheSystemsTextWhenTheOpenerCannotStart) {
  open_failure_ = os_error_text(ENOENT);
  // Unlike the folder commands below, open_url passes the opener's own message back to the page.
  EXPECT_EQ(invoke("open_url", json{{"url", "https://example.com"}}), error(open_failure_));
}

TEST_F(ShellCommands, OpenDataFolderOpensItAndIgnoresAnOpenerFailure) {
  open_failure_ = os_error_text(ENOENT);
  // The command declares no arguments, so a raw byte body in place of a JSON object does not stop
  // it.
  EXPECT_EQ(invoke("open_data_folder", test::bytes("any")), ok("null"));
  // The failure set above is swallowed, but the attempt itself must still have been made.
  EXPECT_EQ(opened_, std::vector<std::string>{data_dir().string()});
  EXPECT_EQ(data_dir(), env_.data() / "CorvaneLauncher");
}

// The first row has both a bad id and an unknown folder and gets the sentence about the id, which
// fixes the order of the checks. The later rows show that folder names match exactly: no other
// case, trailing slash, parent step or blank.
TEST_F(ShellCommands, OpenInstanceFolderChecksTheIdThenTheFolderName) {
  struct Case {
    const char* id;
    const char* sub;
    const char* sentence;
  } cases[] = {
      {"a/b", "nope", "\"a/b\" can't be used as a name."},
      {"..", "logs", "\"..\" can't be used as a name."},
      {"pack", "nope", "Unknown folder."},
      {"pack", "Mods", "Unknown folder."},
      {"pack", "mods/", "Unknown folder."},
      {"pack", "../mods", "Unknown folder."},
      {"pack", " ", "Unknown folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.sub);
    EXPECT_EQ(invoke("open_instance_folder", json{{"id", c.id}, {"sub", c.sub}}),
              error(c.sentence));
  }
  EXPECT_TRUE(opened_.empty());
  // A refused folder name must leave nothing behind, not even the instance's own folder.
  EXPECT_FALSE(std::filesystem::exists(instances() / "pack"));
}

// The instance "fresh" has no instance.json and no folder beforehand, so the command has to create
// the whole chain of parents itself.
TEST_F(ShellCommands, OpenInstanceFolderCreatesTheFolderThenOpensIt) {
  open_failure_ = "ignored";  // a failure to start is not reported for folders
  for (const char* sub :
       {"logs", "", "mods", "saves", "shaderpacks", "screenshots", "resourcepacks"}) {
    SCOPED_TRACE(sub);
    opened_.clear();
    EXPECT_EQ(invoke("open_instance_folder", json{{"id", "fresh"}, {"sub", sub}}), ok("null"));
    auto folder = instances() / "fresh" / "minecraft";
    // An empty sub stands for the minecraft folder itself. Appending an empty path would add a
    // trailing separator, giving "minecraft/", and the string comparison below would then fail.
    if (*sub) folder /= sub;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(opened_, std::vector<std::string>{folder.string()});
  }
}

// When instance.json holds a "dev" path, the folder comes from there: project/run/logs instead of
// instances/dev/minecraft/logs.
TEST_F(ShellCommands, OpenInstanceFolderOfADevelopmentInstanceUsesItsRunFolder) {
  auto project = env_.root() / "project";
  std::filesystem::create_directories(instances() / "dev");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the command reads the file.
  std::ofstream(instances() / "dev" / "instance.json")
      << json{{"id", "dev"}, {"dev", project.string()}}.dump();
  EXPECT_EQ(invoke("open_instance_folder", json{{"id", "dev"}, {"sub", "logs"}}), ok("null"));
  EXPECT_TRUE(std::filesystem::is_directory(project / "run" / "logs"));
  EXPECT_EQ(opened_, std::vector<std::string>{(project / "run" / "logs").string()});
}

TEST_F(ShellCommands, OpenInstanceFolderAnswersTheSystemsTextWhenItCannotCreate) {
  std::filesystem::create_directories(instances() / "blocked");
  // A regular file in the place of a parent folder makes creating "minecraft/logs" fail with
  // ENOTDIR.
  std::ofstream(instances() / "blocked" / "minecraft") << "a file where the folder goes";
  EXPECT_EQ(invoke("open_instance_folder", json{{"id", "blocked"}, {"sub", "logs"}}),
            error(os_error_text(ENOTDIR)));
  // Creation comes before opening, so a failed creation means that the opener is not called.
  EXPECT_TRUE(opened_.empty());
}

// Bytes are divided by 1048576 and the rest is dropped: 17179869184 gives 16384, 1048575 bytes
// more still gives 16384, and one further byte gives 16385. The last row is the largest 64-bit
// value, which must not overflow on the way.
TEST(SystemMemory, WholeMebibytesRoundedDownAndZeroWhenUnknown) {
  struct Case {
    std::optional<std::uint64_t> bytes;
    const char* answer;
  } cases[] = {
      {17179869184ull, "16384"},
      {17179869184ull + 1048575, "16384"},
      {17179869184ull + 1048576, "16385"},
      {1048575, "0"},
      {0, "0"},
      {std::nullopt, "0"},
      {18446744073709551615ull, "17592186044415"},
  };
  for (const auto& c : cases) {
    // The source refers to the loop's c, so it has to be replaced again before this turn ends.
    // EXPECT_EQ does not leave the function on a mismatch, so the restoring line is still reached.
    auto previous = platform::set_memory_source([&] { return c.bytes; });
    EXPECT_EQ(invoke("system_memory_mb"), ok(c.answer));
    platform::set_memory_source(std::move(previous));
  }
}

class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override { reset_paths_for_tests(); }
  void TearDown() override { reset_paths_for_tests(); }

  std::filesystem::path file() const { return env_.data() / "CorvaneLauncher" / "settings.json"; }
  // Gives the raw bytes of the file, so tests can tell that it was not rewritten even with equal
  // content in another layout. A missing file reads as an empty string.
  std::string stored() const {
    std::ifstream in(file());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempEnv env_;
};

// GetSettings compares this as exact text, so the order of the keys and the lack of spaces count
// there.
constexpr const char* kDefaults =
    R"({"memory_mb":4096,"tuned_gc":true,"minimize_on_launch":true,"java_path":"",)"
    R"("jvm_args":"","quiet_jei":true,"client_everywhere":true,"discord_status":true,)"
    R"("prefetch":true,"friends_presence":true,"preflight":true,"fast_gpu":true,"tray":true})";

TEST_F(SettingsCommands, GetSettingsAnswersTheDefaultsWithoutAFile) {
  // An argument that the command does not know is ignored, not refused.
  EXPECT_EQ(invoke("get_settings", json{{"unused", 1}}), ok(kDefaults));
}

// Memory is held between 1024 and 65536, both included. The rows share one file, and the last row
// expects 4096 although the row before stored 65536: missing keys are filled from the defaults,
// not from what was saved earlier.
TEST_F(SettingsCommands, SaveSettingsClampsTheMemoryAndFillsMissingKeysWithDefaults) {
  struct Case {
    json settings;
    std::uint32_t memory;
    bool tray;
  } cases[] = {
      {{{"memory_mb", 100000}}, 65536, true},
      {{{"memory_mb", 0}}, 1024, true},
      {{{"memory_mb", 1023}}, 1024, true},
      {{{"memory_mb", 1024}}, 1024, true},
      {{{"memory_mb", 65536}}, 65536, true},
      {{{"memory_mb", 65537}}, 65536, true},
      {{{"tray", false}, {"unknown", json::array()}}, 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    EXPECT_EQ(invoke("save_settings", json{{"settings", c.settings}}), ok("null"));
    auto expected = json::parse(kDefaults);
    expected["memory_mb"] = c.memory;
    expected["tray"] = c.tray;
    auto answer = invoke("get_settings");
    // The whole record is compared, so the "unknown" key of the last row must not come back.
    EXPECT_EQ(json::parse(answer.body), expected);
  }
}

TEST_F(SettingsCommands, SaveSettingsRefusesAnUnreadableRecordAndKeepsTheFile) {
  // Stores a valid record with a value other than the default, so a refused save that wrote
  // defaults or removed the file would be noticed below.
  ASSERT_EQ(invoke("save_settings", json{{"settings", {{"memory_mb", 2048}}}}), ok("null"));
  const std::string before = stored();
  // Every refusal has the same prefix; only the cause differs, so the rows spell out just that
  // part.
  auto refused = [](const std::string& cause) {
    return error("invalid args `settings` for command `save_settings`: " + cause);
  };
  struct Case {
    json args;
    app::Reply answer;
  } cases[] = {
      {{{"settings", {{"memory_mb", "2048"}}}},
       refused("invalid type: string \"2048\", expected u32")},
      {{{"settings", {{"memory_mb", -5}}}}, refused("invalid value: integer `-5`, expected u32")},
      {{{"settings", {{"tray", "no"}}}},
       refused("invalid type: string \"no\", expected a boolean")},
      {{{"settings", "all"}}, refused("invalid type: string \"all\", expected struct Settings")},
      {{{"settings", nullptr}}, refused("invalid type: null, expected struct Settings")},
      {json::object(), refused("command save_settings missing required key settings")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(invoke("save_settings", c.args), c.answer);
    // Checked after each row: the arguments are refused before anything is written.
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(SettingsCommands, SaveSettingsAnswersTheFileSystemsTextWhenTheWriteFails) {
  // Creates a folder that is itself named settings.json, so no file can be put in its place.
  std::filesystem::create_directories(file());  // a folder where the file goes
  auto answer = invoke("save_settings", json{{"settings", json::object()}});
  EXPECT_EQ(answer.kind, app::Reply::Kind::Error);
  // Only the marker is looked for, since the error number depends on which file operation fails
  // first.
  EXPECT_NE(answer.body.find("(os error "), std::string::npos) << answer.body;
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

}  // namespace
}  // namespace cv::app
