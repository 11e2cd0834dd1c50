/*
 * Pins the rules for an instance's name, its folders, its JSON text and its memory amount. Plain
 * tests feed tables of values straight to the calls, while the path tests share a fixture that
 * holds a temporary environment and resets the paths around each test. The folder lookups apply
 * the same name rules as the name check, so a refused id comes back as an error instead of a path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/path_checks.hpp"
#include "base/paths.hpp"
#include "base/records.hpp"
#include "base/state_files.hpp"
#include "mc/instance.hpp"
#include "packs/install.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// Ninety-six letters pass and ninety-seven fail. Control characters are refused in their two-byte
// UTF-8 form as well as the plain one, and the error quotes the refused text unchanged, even when
// it holds a NUL or broken UTF-8.
TEST(CheckName, Rules) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {std::string(96, 'a'), true},
      {std::string(97, 'a'), false},
      {"", false},
      {".hidden", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a\"b", false},
      {"a\tb", false},
      {"a\x7f" "b", false},
      {"a\xc2\x85" "b", false},  // U+0085
      {"a\xc2\x9f" "b", false},  // U+009F
      {std::string("a\0b", 3), false},
      {"a\xc3" "b", false},      // not UTF-8
      {"a\xc0\xaf" "b", false},  // overlong "/"
      {"1.20.4", true},
      {"My World 2", true},
      {"Größe \xe2\x9c\x93", true},
      {"\xc2\xa0nbsp", true},  // U+00A0 is past the C1 block
      {"trailing.", true},
      {"CON", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = cv::check_name(c.text);
    EXPECT_EQ(got.has_value(), c.accepted);
    if (!got) {
      EXPECT_EQ(got.error().message, "\"" + c.text + "\" can't be used as a name.");
    }
  }
}

class InstancePaths : public ::testing::Test {
 protected:
  // The env member is built before SetUp and destroyed after TearDown, so both resets run while
  // the temporary environment exists.
  void SetUp() override { cv::reset_paths_for_tests(); }
  void TearDown() override { cv::reset_paths_for_tests(); }
  fs::path instances() const { return cv::instances_dir(); }
  cv::test::TempEnv env;
};

TEST_F(InstancePaths, InstanceDirChecksTheIdAndCreatesNothing) {
  auto dir = cv::instance_dir("fabric-1.21");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, instances() / "fabric-1.21");
  // Asking for the path must leave the disk alone; a caller that needs the folder has to create
  // it.
  EXPECT_FALSE(fs::exists(*dir));
  auto bad = cv::instance_dir("../escape");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "\"../escape\" can't be used as a name.");
  EXPECT_FALSE(cv::mc::game_dir("a/b"));
}

// A non-empty dev moves the game folder to that project's run folder. In the last case created is
// text instead of a number, which discards the whole record, so even its usable dev is ignored.
TEST_F(InstancePaths, GameDirFollowsTheDevelopmentProject) {
  struct Case {
    const char* what;
    std::string record;  // empty: no instance.json
    fs::path expected;
  } cases[] = {
      {"no record", "", instances() / "x" / "minecraft"},
      {"no dev", R"({"id": "x", "name": "X"})", instances() / "x" / "minecraft"},
      {"empty dev", R"({"dev": ""})", instances() / "x" / "minecraft"},
      {"dev project", R"({"dev": "/home/me/mymod"})", fs::path("/home/me/mymod") / "run"},
      {"unreadable record", R"({"dev": "/home/me/mymod", "created": "today"})",
       instances() / "x" / "minecraft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the record of the previous case, which would otherwise still decide the answer.
    fs::remove_all(instances() / "x");
    if (!c.record.empty()) {
      fs::create_directories(instances() / "x");
      std::ofstream(instances() / "x" / "instance.json") << c.record;
    }
    auto got = cv::mc::game_dir("x");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(InstanceJson, AllThirteenKeysInFieldOrder) {
  cv::mc::Instance instance;
  instance.id = "a";
  instance.memory_mb = 3072;
  instance.last_played = 1700000000;
  // Comparing the exact text pins the key order and shows that empty strings and zeros are
  // written, not left out.
  EXPECT_EQ(cv::to_compact(cv::mc::instance_to_json(instance)),
            R"({"id":"a","name":"","version":"","loader":"","loader_version":"","profile":"",)"
            R"("created":0,"last_played":1700000000,"play_seconds":0,"dev":"","preset":"",)"
            R"("memory_mb":3072,"origin":""})");
}

// The amount the launch, the memory check and the crash clues all take.
TEST(InstanceMemory, ItsOwnAmountElseTheSettings) {
  // An own amount of 0 means none is set. Any other amount wins even when it is smaller: 1024
  // beats a setting of 8192.
  struct Case {
    std::uint32_t own, setting, in_use;
  } cases[] = {
      {0, 4096, 4096},
      {6144, 4096, 6144},
      {1024, 8192, 1024},
      {100000, 2048, 100000},  // not clamped here: the heap arguments are
  };
  for (const auto& c : cases) {
    cv::mc::Instance instance;
    instance.memory_mb = c.own;
    cv::Settings settings;
    settings.memory_mb = c.setting;
    EXPECT_EQ(cv::mc::memory_in_use(instance, settings), c.in_use) << c.own << " " << c.setting;
  }
}

TEST(InstanceJson, PackInstallResultHasInstanceThenSkipped) {
  cv::packs::PackInstallResult result;
  result.instance.id = "p";
  auto empty = cv::packs::pack_install_result_to_json(result);
  // With nothing skipped the key still holds an array, not null.
  EXPECT_EQ(cv::to_compact(empty["skipped"]), "[]");
  result.skipped = {"mods/a.jar", "mods/b.jar"};
  auto text = cv::to_compact(cv::packs::pack_install_result_to_json(result));
  EXPECT_TRUE(text.starts_with(R"({"instance":{"id":"p",)"));
  EXPECT_TRUE(text.ends_with(R"("origin":""},"skipped":["mods/a.jar","mods/b.jar"]})"));
}

}  // namespace
