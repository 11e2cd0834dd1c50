// The Files tab: which folder a relative path names, how a folder lists, and
// opening one.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "files/commands.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/instance_env.hpp"

namespace cv::files {
namespace {

namespace fs = std::filesystem;

// Checks how a relative path is resolved inside an instance's game directory, and how the folder
// it names is listed or opened. Each test builds its own InstanceEnv, lays out real files, folders
// and links, then compares the result or the exact refusal text. Listings are reduced to their
// names in the order they came, so a vector comparison checks the sorting too. Tests that open
// folders create a FakeOpener before the first open_dir call and read from it afterwards what was
// opened.
std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.name);
  return out;
}

// Both slash styles separate names, so "a\b" gives a/b. A leading separator, a ".." anywhere and a
// colon in any part are refused, even where the path would end up inside again, as "a/../b" does.
TEST(InstanceSubdir, RelativePathsAndTheirRefusals) {
  test::InstanceEnv env;
  struct Case {
    const char* rel;
    const char* folder;  // below the game directory; nullptr when refused
  } cases[] = {
      {"", ""},           {"a/b", "a/b"},  {"a\\b", "a/b"},  {".", "."},
      {"/x", nullptr},    {"\\x", nullptr}, {"..", nullptr},  {"a/../b", nullptr},
      {"a\\..\\b", nullptr}, {"C:x", nullptr}, {"mods/C:", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto got = instance_subdir(env.id(), c.rel);
    if (!c.folder) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, std::string("Refused an unsafe path in the game files: ") + c.rel);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    // Appending an empty path would add a trailing separator, and paths compare part by part, so
    // the empty case is compared with the game directory itself.
    EXPECT_EQ(*got, *c.folder ? env.game() / c.folder : env.game());
  }
  // The instance id is checked as well, with its own message, although the relative path here is a
  // good one.
  auto refused = instance_subdir("a/b", "mods");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"a/b\" can't be used as a name.");
}

TEST(ListDir, FoldersFirstThenLowerCasedNamesByteByByte) {
  test::InstanceEnv env;
  // The literal is split after \xA9 because the c of "clair" is a hex digit and would be read as
  // part of the escape.
  for (const char* file : {"b.txt", "A", "a.txt", "\xC3\xA9" "clair", "Zed.txt", "\xC3\x89t\xC3\xA9"})
    test::write_file(env.game() / "mix" / file, "x");
  for (const char* folder : {"Z", "mods", "\xC3\xA0 part"}) fs::create_directories(env.game() / "mix" / folder);
  // Upper case doesn't count in the order: "mods" comes before "Z" because m is below z. "É"
  // lower-cases to the same two bytes as "é", so the next letter decides, and c puts "éclair"
  // before "Été".
  auto listed = list_dir(env.id(), "mix");
  ASSERT_TRUE(listed) << listed.error().message;
  // "é" and "É" lower-case to two bytes above every ASCII letter.
  EXPECT_EQ(names(*listed),
            (std::vector<std::string>{"mods", "Z", "\xC3\xA0 part", "A", "a.txt", "b.txt", "Zed.txt",
                                      "\xC3\xA9" "clair", "\xC3\x89t\xC3\xA9"}));
}

TEST(ListDir, EntriesTakeTheirKindAndSizeFromThemselvesAndTheTimeFromTheirTarget) {
  test::InstanceEnv env;
  const fs::path dir = env.game() / "odd";
  test::write_file(dir / "five.txt", "12345");
  test::set_modified(dir / "five.txt", 1'700'000'000);
  // Five billion bytes don't fit in 32 bits, so a size cut short on the way would show. A sparse
  // file reaches that length without filling the disk.
  test::write_sparse_file(dir / "huge.bin", 5'000'000'000);
  test::write_file(dir / "old.txt", "x");
  // One day before 1970. The listed time is unsigned, so it is expected as 0 rather than wrapped
  // to a huge number.
  test::set_modified(dir / "old.txt", -86'400);
  fs::create_directories(dir / "target");
  test::set_modified(dir / "target", 1'600'000'000);
  fs::create_directory_symlink("target", dir / "to-folder");
  fs::create_symlink("five.txt", dir / "to-file");
  // With no target there is no time to take, so 0 is expected, while the size is still the length
  // of the link's own text.
  fs::create_symlink("nothing-there", dir / "broken");
  // A lone 0xFF is not valid UTF-8. The listing shows U+FFFD in its place, whose first byte 0xEF
  // sorts after the ASCII names.
  test::write_file(dir / "\xFF.txt", "y");

  auto listed = list_dir(env.id(), "odd");
  ASSERT_TRUE(listed) << listed.error().message;
  // In listing order. Only the real folder counts as one; the link to it has dir false and sorts
  // among the files, with the 6 bytes of "target" as its size.
  struct Want {
    const char* name;
    bool dir;
    std::uint64_t size, modified;
  } wanted[] = {
      {"target", true, 0, 1'600'000'000},
      {"broken", false, std::string("nothing-there").size(), 0},
      {"five.txt", false, 5, 1'700'000'000},
      {"huge.bin", false, 5'000'000'000, 0},  // time not checked: now
      {"old.txt", false, 1, 0},               // before 1970
      {"to-file", false, std::string("five.txt").size(), 1'700'000'000},
      {"to-folder", false, std::string("target").size(), 1'600'000'000},
      {"\xEF\xBF\xBD.txt", false, 1, 0},  // time not checked
  };
  // Fatal, because the loop indexes both lists with the same counter.
  ASSERT_EQ(listed->size(), std::size(wanted));
  for (std::size_t i = 0; i < listed->size(); ++i) {
    const auto& got = (*listed)[i];
    const auto& want = wanted[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.dir, want.dir);
    EXPECT_EQ(got.size, want.size);
    if (got.name != "huge.bin" && got.name != "\xEF\xBF\xBD.txt") {
      EXPECT_EQ(got.modified, want.modified);
    }
  }
  // A link to a folder is listed, but a path through it still lists its target.
  auto through = list_dir(env.id(), "odd/to-folder");
  ASSERT_TRUE(through);
  EXPECT_TRUE(through->empty());
}

TEST(ListDir, WhatCannotBeListedIsGone) {
  test::InstanceEnv env;
  auto before = list_dir(env.id(), "");
  ASSERT_FALSE(before);  // the game directory isn't made yet
  EXPECT_EQ(before.error().message, "That folder isn't there any more.");
  test::write_file(env.game() / "options.txt", "x");
  fs::create_directories(env.game() / "empty");
  // A missing folder, a file in its place and a path below a missing folder all get the same
  // message. An empty folder, further down, is a success with no entries.
  for (const char* rel : {"missing", "options.txt", "missing/deeper"}) {
    auto got = list_dir(env.id(), rel);
    ASSERT_FALSE(got) << rel;
    EXPECT_EQ(got.error().message, "That folder isn't there any more.");
  }
  auto empty = list_dir(env.id(), "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto root = list_dir(env.id(), "");
  ASSERT_TRUE(root);
  EXPECT_EQ(names(*root), (std::vector<std::string>{"empty", "options.txt"}));
}

TEST(OpenDir, MakesAMissingFolderThenOpensIt) {
  test::InstanceEnv env;
  test::FakeOpener opener;
  ASSERT_TRUE(open_dir(env.id(), "config\\deep/er"));
  EXPECT_TRUE(fs::is_directory(env.game() / "config" / "deep" / "er"));
  ASSERT_TRUE(open_dir(env.id(), ""));
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{(env.game() / "config/deep/er").string(),
                                                       env.game().string()}));

  test::write_file(env.game() / "options.txt", "x");
  // A file stands where a folder would have to be made, so creation fails and the system's own
  // text for the error is passed on.
  auto blocked = open_dir(env.id(), "options.txt/sub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, os_error_text(ENOTDIR));
  auto refused = open_dir(env.id(), "../escape");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Refused an unsafe path in the game files: ../escape");
  // The parent of the game directory is where "../escape" would have landed. The opener's count
  // staying at 2 shows that neither failed call reached it.
  EXPECT_FALSE(fs::exists(env.folder() / "escape"));
  EXPECT_EQ(opener.opened().size(), 2u);
}

// A path too long to resolve is refused; the refusal quotes only its start.
TEST(LinksOut, ALongPathIsRefusedWithItsStart) {
  test::InstanceEnv env;
  // Made beforehand, so that a missing game directory can't be what stops the calls.
  fs::create_directories(env.game());
  test::FakeOpener opener;
  const std::string refusal = "Refused an unsafe path in the game files: ";
  std::string deep;
  // Gives 5000 characters of short names. That is over Linux's limit of 4096 for a path, while the
  // other case breaks the limit of 255 for a single name.
  for (int i = 0; i < 1000; ++i) deep += "deep/";
  struct Case {
    const char* what;
    std::string rel, quoted;
  } cases[] = {
      {"one long name", std::string(5000, 'x'),
       std::string(kExcerptLineCharacters, 'x') + "\xE2\x80\xA6"},
      {"many names", deep, deep.substr(0, kExcerptLineCharacters) + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto listed = list_dir(env.id(), c.rel);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message, refusal + c.quoted);
    auto opened = open_dir(env.id(), c.rel);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, refusal + c.quoted);
  }
  // Opening makes missing folders, so this shows the refusal came before the first "deep" was
  // created.
  EXPECT_TRUE(test::tree(env.game()).empty());
  EXPECT_TRUE(opener.opened().empty());
}

// Links the player or a mod made: one that stays in the game directory is
// walked through, one that leads out is refused, and nothing is made outside.
TEST(LinksOut, AreRefusedAndMakeNothingOutside) {
  test::InstanceEnv env;
  const fs::path outside = env.root() / "outside";
  test::write_file(outside / "secret.txt", "not the instance's");
  test::write_file(env.game() / "mods" / "a.jar", "jar");
  fs::create_directory_symlink(outside, env.game() / "out");
  fs::create_directory_symlink("mods", env.game() / "in");
  // Resolves from the game directory to its parent, so "up/new" would be made in the instance's
  // folder, outside the game files.
  fs::create_directory_symlink("..", env.game() / "up");
  test::FakeOpener opener;
  const std::string refusal = "Refused an unsafe path in the game files: ";
  struct Case {
    const char* rel;
    std::string listed;  // the names, or the failure
  } cases[] = {
      {"", "mods in out up"},  // the links themselves are entries, listed as files
      {"in", "a.jar"},
      {"out", refusal + "out"},
      {"out/deeper", refusal + "out/deeper"},
      {"up", refusal + "up"},
      {"up/box", refusal + "up/box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto got = list_dir(env.id(), c.rel);
    std::string listed;
    // A refused path has no entries to read, so an empty list stands in and the refusal text is
    // compared instead.
    for (const auto& name : got ? names(*got) : std::vector<std::string>{})
      listed += (listed.empty() ? "" : " ") + name;
    EXPECT_EQ(got ? listed : got.error().message, c.listed);
  }
  for (const char* rel : {"out", "out/new", "up/new"}) {
    SCOPED_TRACE(rel);
    auto opened = open_dir(env.id(), rel);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, refusal + rel);
  }
  EXPECT_EQ(test::tree(outside), (std::set<std::string>{"secret.txt"}));
  EXPECT_FALSE(fs::exists(env.folder() / "new"));
  EXPECT_TRUE(opener.opened().empty());
  // The link stays inside, so the new folder is made at its target, mods/new.
  ASSERT_TRUE(open_dir(env.id(), "in/new"));
  EXPECT_TRUE(fs::is_directory(env.game() / "mods" / "new"));
}

// A game directory that is itself a link (moved to another disk) is the
// instance's own.
TEST(LinksOut, AGameDirectoryThatIsALinkIsStillTheInstances) {
  test::InstanceEnv env;
  const fs::path moved = env.root() / "other-disk";
  test::write_file(moved / "options.txt", "x");
  fs::create_directories(env.folder());
  // The parent folder has to exist before the link can be made, and the game directory must not.
  // Paths are then judged against where the link leads, so "config" is made on the other disk and
  // not refused as outside.
  fs::create_directory_symlink(moved, env.game());
  auto listed = list_dir(env.id(), "");
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(names(*listed), std::vector<std::string>{"options.txt"});
  test::FakeOpener opener;
  ASSERT_TRUE(open_dir(env.id(), "config"));
  EXPECT_TRUE(fs::is_directory(moved / "config"));
}

}  // namespace
}  // namespace cv::files
