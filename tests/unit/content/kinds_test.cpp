/*
 * Checks how a kind of content leads to a folder, which file names and catalogue ids are accepted,
 * and how content is switched on and off by renaming it. The first tests are plain tables that
 * need no files. The ContentFiles tests work on the instance "box" in a temporary environment and
 * look at the files afterwards, since a switch that fails must leave them as they were.
 */
#include <gtest/gtest.h>

#include "content/kinds.hpp"
#include "mc/instance_store.hpp"
#include "mc/running_games.hpp"
#include "support/files.hpp"
#include "support/instance_env.hpp"

namespace cv::content {
namespace {

namespace fs = std::filesystem;

// Given when the switch fails while a game of the same instance is listed as running. Without one,
// the message carries the system's own error.
const std::string kSwitchFailed = "Couldn't switch it. Close Minecraft first if it's running.";

// Turns success and failure into one string, so a single table column can expect either a value
// after "ok " or the bare error message.
std::string outcome(const Result<std::string>& got) {
  return got ? "ok " + *got : got.error().message;
}

// Kinds are matched letter for letter: "Mod" is as unknown as "modpack" or an empty kind.
TEST(ContentKinds, FoldersByExactKind) {
  struct Case {
    const char* kind;
    std::string expected;
  } cases[] = {
      {"mod", "ok mods"},
      {"resourcepack", "ok resourcepacks"},
      {"shader", "ok shaderpacks"},
      {"Mod", "Unknown kind of content."},
      {"modpack", "Unknown kind of content."},
      {"", "Unknown kind of content."},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(content_folder(c.kind)), c.expected) << c.kind;
}

// The extension is compared without regard to case but the .disabled suffix exactly, so
// Sodium.JAR.disabled counts and x.jar.DISABLED does not. The suffix may be repeated. Names of
// downloads under way end in .download or .part and so never count, and an unknown kind has no
// content files at all.
TEST(ContentKinds, WhichFileNamesAreContent) {
  struct Case {
    const char* kind;
    const char* name;
    bool content;
  } cases[] = {
      {"mod", "sodium.jar", true},
      {"mod", "Lib.JAR", true},
      {"mod", "Sodium.JAR.disabled", true},
      {"mod", "a.jar.disabled.disabled", true},
      {"mod", ".jar", true},
      {"mod", "x.jar.DISABLED", false},
      {"mod", "pack.zip", false},
      {"mod", "readme.txt", false},
      {"mod", "a.jar.disabled.txt", false},
      {"mod", "jar", false},
      {"mod", "", false},
      {"mod", ".sodium.jar.0123456789abcdef.download", false},
      {"mod", ".sodium.jar.0123456789abcdef.download.part", false},
      {"resourcepack", "pack.zip", true},
      {"resourcepack", "Pack.ZIP.disabled", true},
      {"resourcepack", "wrong.jar", false},
      {"resourcepack", "readme.txt", false},
      {"resourcepack", ".p.zip.0123456789abcdef.download", false},
      {"shader", "light.ZIP", true},
      {"shader", "light.jar", false},
      {"Mod", "sodium.jar", false},
      {"modpack", "pack.zip", false},
      {"", "sodium.jar", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_content_file(c.kind, c.name), c.content) << c.kind << " " << c.name;
}

// A project id may have 64 characters and may hold "-" or "_". A version id stops at 32 and takes
// neither, so a text of 33 digits is still a project id but no version id.
TEST(CatalogueIds, AcceptedShapes) {
  const std::string id64(64, 'a'), version32(32, '7');
  struct Case {
    std::string text;
    bool project, version;
  } cases[] = {
      {"B3aC0vNL", true, true},
      {"fabric-api", true, false},
      {"a_b", true, false},
      {id64, true, false},
      {id64 + "a", false, false},
      {version32, true, true},
      {version32 + "7", true, false},
      {"", false, false},
      {"has space", false, false},
      {"a/b", false, false},
      {"caf\xC3\xA9", false, false},
      {"1.20.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(check_project_id(c.text)),
              c.project ? "ok " + c.text : "That project id isn't valid.");
    EXPECT_EQ(outcome(check_version_id(c.text)),
              c.version ? "ok " + c.text : "That version id isn't valid.");
  }
}

// Which loader runs which mods is the loaders table's case table; here the
// catalogue's filter is its ids, its own first.
TEST(CompatibleLoaders, TheTablesLoadersAsCatalogueIds) {
  using List = std::vector<std::string>;
  // The game version matters as well as the loader: neoforge also takes forge mods on 1.20.1 but
  // not on 1.21.1. The empty list for vanilla means no loader fits.
  struct Case {
    const char* loader;
    const char* version;
    List expected;
  } cases[] = {
      {"quilt", "1.20.1", {"quilt", "fabric"}},
      {"neoforge", "1.20.1", {"neoforge", "forge"}},
      {"neoforge", "1.21.1", {"neoforge"}},
      {"vanilla", "1.20.1", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compatible_loaders(c.loader, c.version), c.expected) << c.loader << " " << c.version;
}

class ContentFiles : public ::testing::Test {
 protected:
  // Must stay declared before mods, whose initializer calls env.game(); members are initialised in
  // the order they are declared.
  test::InstanceEnv env;
  fs::path mods = env.game() / "mods";
};

// The row with "a/b" is wrong in all three parts and must complain about the instance. The next
// one has a good instance and must complain about the kind, not the file name.
TEST_F(ContentFiles, PathsCheckInstanceThenKindThenName) {
  struct Case {
    const char* instance;
    const char* kind;
    const char* file;
    std::string expected;
  } cases[] = {
      {"box", "shader", "Nice.zip", "ok " + (env.game() / "shaderpacks" / "Nice.zip").string()},
      {"box", "mod", "a.jar.disabled", "ok " + (mods / "a.jar.disabled").string()},
      {"a/b", "pack", "../x", "\"a/b\" can't be used as a name."},
      {"box", "pack", "../x", "Unknown kind of content."},
      {"box", "mod", "../x", "Refused the file name ../x."},
      {"box", "mod", ".hidden.jar", "Refused the file name .hidden.jar."},
      {"box", "resourcepack", "a:b.zip", "Refused the file name a:b.zip."},
  };
  for (const auto& c : cases) {
    auto got = content_file_path(c.instance, c.kind, c.file);
    EXPECT_EQ(got ? "ok " + got->string() : got.error().message, c.expected) << c.file;
  }

  // An instance with a dev folder keeps its content under that project's run folder, not in a game
  // folder of its own.
  mc::Instance dev;
  dev.id = "devbox";
  dev.dev = (env.root() / "project").string();
  ASSERT_TRUE(mc::save_instance(dev));
  EXPECT_EQ(content_file_path("devbox", "mod", "x.jar"), env.root() / "project" / "run" / "mods" / "x.jar");
}

// One exact ".disabled" is added or taken off per switch. So c.jar.DISABLED counts as switched on
// and gains a suffix, and d.jar.disabled.disabled loses just one of its two.
TEST_F(ContentFiles, SwitchingRenamesByTheExactSuffix) {
  struct Case {
    const char* file;
    const char* becomes;
  } cases[] = {
      {"a.jar", "a.jar.disabled"},
      {"b.jar.disabled", "b.jar"},
      {"c.jar.DISABLED", "c.jar.DISABLED.disabled"},
      {"d.jar.disabled.disabled", "d.jar.disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The file holds its own old name, so reading it under the new name shows that this very file
    // was moved.
    test::write_file(mods / c.file, c.file);
    ASSERT_TRUE(toggle_content("box", "mod", c.file));
    EXPECT_FALSE(fs::exists(mods / c.file));
    EXPECT_EQ(test::read_file(mods / c.becomes), c.file);
  }
  // An unpacked pack is a folder and switches the same way.
  auto packs = env.game() / "resourcepacks";
  test::write_file(packs / "Unpacked" / "pack.mcmeta", "{}");
  ASSERT_TRUE(toggle_content("box", "resourcepack", "Unpacked"));
  EXPECT_EQ(test::read_file(packs / "Unpacked.disabled" / "pack.mcmeta"), "{}");
}

TEST_F(ContentFiles, ASwitchThatCannotHappenKeepsEveryFileAndSaysWhy) {
  EXPECT_EQ(toggle_content("box", "mod", "missing.jar").error().message,
            "Couldn't switch it: No such file or directory (os error 2).");

  // An install can leave a jar beside its switched-off twin: neither is lost.
  test::write_file(mods / "twin.jar", "new");
  // Each of the two names would be renamed onto the other, so both directions have to be refused.
  test::write_file(mods / "twin.jar.disabled", "old");
  const std::string taken = "Couldn't switch it: File exists (os error 17).";
  EXPECT_EQ(toggle_content("box", "mod", "twin.jar").error().message, taken);
  EXPECT_EQ(toggle_content("box", "mod", "twin.jar.disabled").error().message, taken);
  // Only a running game of the instance may hold the file.
  mc::add_running_game({"other", 7});
  // The running game belongs to another instance, so the message stays the system's error.
  EXPECT_EQ(toggle_content("box", "mod", "twin.jar").error().message, taken);
  mc::add_running_game({"box", 8});
  // The obstacle is still the existing twin, but with "box" running the advice to close Minecraft
  // takes the place of the system's error.
  EXPECT_EQ(toggle_content("box", "mod", "twin.jar").error().message, kSwitchFailed);
  // The list of running games lives outside the fixture, so the entries are taken out again before
  // they can reach another test.
  mc::remove_running_game("box");
  mc::remove_running_game("other");
  EXPECT_EQ(test::read_file(mods / "twin.jar"), "new");
  EXPECT_EQ(test::read_file(mods / "twin.jar.disabled"), "old");

  EXPECT_EQ(toggle_content("box", "pack", "twin.jar").error().message, "Unknown kind of content.");
  EXPECT_EQ(toggle_content("box", "mod", "a/twin.jar").error().message,
            "Refused the file name a/twin.jar.");
}

TEST_F(ContentFiles, SwitchedOffPackFilesByTheirTwins) {
  auto game = env.game();
  test::write_file(game / "mods" / "a.jar.disabled", "");
  test::write_file(game / "config" / "b.toml.disabled" / "inside", "");  // a folder counts
  test::write_file(game / "mods" / "c.jar", "");
  // This file does exist, so leaving "../outside.jar" out of the answer shows that entries
  // pointing outside the game folder are passed over.
  test::write_file(game.parent_path() / "outside.jar.disabled", "");
  // The link's target is missing, so the link must not count as a switched-off twin.
  fs::create_symlink(game / "nowhere", game / "mods" / "dangling.jar.disabled");
  // Only two entries remain: mods/c.jar has no disabled twin, and /mods/a.jar is left out as an
  // absolute path although mods/a.jar is accepted.
  const std::vector<std::string> pack = {"mods/c.jar",        "config/b.toml", "../outside.jar",
                                         "mods/dangling.jar", "mods/a.jar",    "/mods/a.jar"};
  EXPECT_EQ(disabled_pack_files(pack, game), (std::vector<std::string>{"config/b.toml", "mods/a.jar"}));
}

}  // namespace
}  // namespace cv::content
