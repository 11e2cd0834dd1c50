/*
 * Checks the rules for file names and relative paths, the exact JSON of a progress event, and the
 * calls that hand paths to the trash and the file manager. The rule tests are plain tables. Some
 * platform tests install a recording hook and put the normal one back before their last check,
 * which the tests that use the real trash rely on. Those run inside a TempEnv and look for the
 * result under its data folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/events.hpp"
#include "base/path_checks.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"
#include "support/events.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CheckFileName, LengthCountsBytes) {
  // Two bytes but one character, so 100 of them are exactly the 200 bytes allowed, while 101 make
  // 202 and are refused.
  std::string two_byte = "\xc3\xa9";  // é
  std::string hundred, hundred_one;
  for (int i = 0; i < 100; ++i) hundred += two_byte;
  hundred_one = hundred + two_byte;
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {hundred, true},
      {hundred_one, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(cv::check_file_name(c.name).has_value(), c.accepted);
  }
}

TEST(CheckFileName, RefusesUnsafeNamesWithTheNameAsGiven) {
  // The last name needs its explicit length of 3, or the literal would end at the NUL and become
  // the acceptable name a. Both slashes are refused, whatever the platform.
  const std::string refused[] = {"",   ".minecraft", "..",  "a/b", "a\\b", "C:x", "x?",
                                 "a\"b", "a*b",      "a<b", "a>b", "a|b",
                                 std::string("a\0b", 3)};
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    auto got = cv::check_file_name(name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Refused the file name " + name + ".");
  }
}

TEST(CheckFileName, AcceptsAndReturnsTheNameUnchanged) {
  // The counterpart to the refusals: inner and trailing dots, tabs, outer spaces and device names
  // such as CON pass, and nothing is trimmed or changed in case.
  for (std::string name : {"a.b", "world 1", "x.", "a\tb", " Trailing ", "CON", "Welt Ä"}) {
    SCOPED_TRACE(name);
    auto got = cv::check_file_name(name);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, name);
  }
}

// Two dots count only as a whole segment, so a..b and ..hidden pass, while mods/.. is refused
// although it wouldn't leave the folder. A backslash separates segments too, which is why
// mods\..\x is refused. The NUL row gives its length, 11, to keep the bytes after the NUL.
TEST(CheckRelativePath, RefusesPathsThatLeaveTheFolder) {
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"mods/sodium.jar", true},
      {"config/a..b/c.txt", true},
      {"..hidden/file", true},
      {"mods\\x.jar", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\windows", false},
      {"C:/x", false},
      {"mods/a:b", false},
      {"..", false},
      {"../x", false},
      {"mods/../../x", false},
      {"mods\\..\\x", false},
      {"mods/..", false},
      {std::string("mods/a\0.jar", 11), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = cv::check_relative_path(c.path);
    EXPECT_EQ(got.has_value(), c.accepted);
    if (got) {
      EXPECT_EQ(*got, c.path);
    } else {
      EXPECT_EQ(got.error().message, "Refused an unsafe path in the game files: " + c.path);
    }
  }
}

TEST(EmitProgress, PayloadGoesOutInTheByteOrderOfItsNames) {
  // Has to exist before the event is sent in order to catch it.
  cv::test::EventRecorder recorder;
  cv::emit_progress("pack-1", "Downloading the modpack", 16, 40);
  auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "progress");
  EXPECT_EQ(cv::to_compact(seen[0].payload),
            R"({"done":16,"id":"pack-1","stage":"Downloading the modpack","total":40})");
}

TEST(RecycleBin, FailureCodeGoesIntoTheSentence) {
  std::vector<fs::path> asked;
  for (int code : {0, 2, -1}) {
    SCOPED_TRACE(code);
    // The hook refers to this round's code, so each round installs a new one. It must not outlive
    // asked either, hence the reset after the loop.
    cv::platform::set_trash([&](const fs::path& p) {
      asked.push_back(p);
      return code;
    });
    auto got = cv::platform::move_to_recycle_bin("some/folder");
    if (code == 0) {
      EXPECT_TRUE(got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message,
                "Couldn't move it to the Trash (code " + std::to_string(code) + ").");
    }
  }
  cv::platform::set_trash(cv::platform::system_trash);
  // One request per round, including the two that failed, so a failure isn't tried again.
  EXPECT_EQ(asked, std::vector<fs::path>(3, "some/folder"));
}

TEST(RecycleBin, RealTrashTakesAFolderWithItsContentIntoTheDataHomeTrash) {
  cv::test::TempEnv env;
  auto folder = env.root() / "old world";
  fs::create_directories(folder / "region");
  std::ofstream(folder / "region" / "r.0.0.mca") << "chunk";

  ASSERT_TRUE(cv::platform::move_to_recycle_bin(folder));
  EXPECT_FALSE(fs::exists(folder));
  // The freedesktop trash layout: the content goes under files and a matching .trashinfo record
  // under info.
  auto trashed = env.data() / "Trash" / "files" / "old world";
  EXPECT_TRUE(fs::exists(trashed / "region" / "r.0.0.mca"));
  EXPECT_TRUE(fs::exists(env.data() / "Trash" / "info" / "old world.trashinfo"));
}

TEST(RecycleBin, RealTrashRefusesAMissingFileWithItsCode) {
  cv::test::TempEnv env;
  auto got = cv::platform::move_to_recycle_bin(env.root() / "nothing here");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("Couldn't move it to the Trash (code "));
  // The number depends on the system's trash, so it is only required not to be 0, which means
  // success.
  EXPECT_NE(got.error().message, "Couldn't move it to the Trash (code 0).");
}

TEST(RevealInExplorer, HandsThePathToTheOpener) {
  std::vector<fs::path> revealed;
  auto previous = cv::platform::set_opener(
      {[](const std::string&) -> cv::Result<> { return {}; },
       [&](const fs::path& p) { revealed.push_back(p); }});
  cv::platform::reveal_in_explorer("/tmp/my pack.mrpack");
  cv::platform::set_opener(previous);
  EXPECT_EQ(revealed, std::vector<fs::path>{"/tmp/my pack.mrpack"});
}

}  // namespace
