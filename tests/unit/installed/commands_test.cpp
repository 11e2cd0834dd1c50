#include <gtest/gtest.h>

#include <set>

#include "installed/commands.hpp"
#include "installed/ledger.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/instance_env.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

class ContentCommands : public ::testing::Test {
 protected:
  std::string message(const Result<>& got) { return got ? "ok" : got.error().message; }

  test::InstanceEnv env;
  fs::path game = env.game(), ledger_file = env.folder() / "content.json";
};

TEST_F(ContentCommands, RemovingDeletesAndForgetsTheEntry) {
  // Compact on purpose: a rewrite would make it pretty.
  const std::string ledger =
      R"({"x.jar":{"source":"modrinth","project":"X"},"keep.jar":{"title":"Keep"},)"
      R"("Pack.zip":{"title":"Pack"}})";
  const fs::path elsewhere = env.root() / "shared-pack";
  test::write_file(elsewhere / "pack.mcmeta", "{}");
  struct Case {
    const char* kind;
    const char* folder;
    const char* file;
    bool with_entry;  // the ledger loses the entry of its key
  } cases[] = {
      {"mod", "mods", "x.jar.disabled", true},
      {"mod", "mods", "free.jar", false},
      {"resourcepack", "resourcepacks", "Pack.zip", true},
      {"resourcepack", "resourcepacks", "Unpacked", false},
      {"shader", "shaderpacks", "Linked", false},
  };
  test::write_file(game / "mods" / "x.jar.disabled", "x");
  test::write_file(game / "mods" / "free.jar", "x");
  test::write_file(game / "resourcepacks" / "Pack.zip", "x");
  test::write_file(game / "resourcepacks" / "Unpacked" / "assets" / "a.png", "x");
  fs::create_directories(game / "shaderpacks");
  fs::create_directory_symlink(elsewhere, game / "shaderpacks" / "Linked");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::write_file(ledger_file, ledger);
    EXPECT_EQ(message(remove_mod("box", c.kind, c.file)), "ok");
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / c.folder / c.file)));
    if (!c.with_entry) {
      EXPECT_EQ(test::read_file(ledger_file), ledger) << "rewritten without a change";
      continue;
    }
    auto after = load_content_ledger("box");
    EXPECT_FALSE(after.contains(ledger_key(c.file)));
    EXPECT_EQ(after.size(), 2u);
  }
  // A linked folder goes as a link: what it points at stays.
  EXPECT_EQ(test::read_file(elsewhere / "pack.mcmeta"), "{}");
  // A folder moved aside for its deletion is gone too, soon after. Only the
  // top is listed: the deletion may take a folder from under a whole walk.
  EXPECT_TRUE(test::eventually([&] { return fs::is_empty(game / "resourcepacks"); }));

  fs::remove(ledger_file);
  test::write_file(game / "mods" / "lone.jar", "x");
  EXPECT_EQ(message(remove_mod("box", "mod", "lone.jar")), "ok");
  EXPECT_FALSE(fs::exists(ledger_file));
}

TEST_F(ContentCommands, RemovingRefusesBeforeDeletingAndAMissingFileOnlyLosesItsEntry) {
  const std::string ledger = R"({"gone.jar":{"title":"Gone"}})";
  test::write_file(ledger_file, ledger);
  test::write_file(game / "mods" / "a" / "b.jar", "x");
  struct Case {
    const char* instance;
    const char* kind;
    const char* file;
    std::string expected;
  } cases[] = {
      {"box", "mod", "a/b.jar", "Refused the file name a/b.jar."},
      {"box", "mod", "a\\b.jar", "Refused the file name a\\b.jar."},
      {"box", "mod", "C:b.jar", "Refused the file name C:b.jar."},
      {"box", "mods", "a", "Unknown kind of content."},
      {"../box", "mod", "a", "\"../box\" can't be used as a name."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message(remove_mod(c.instance, c.kind, c.file)), c.expected) << c.file;
  EXPECT_EQ(test::read_file(game / "mods" / "a" / "b.jar"), "x");
  EXPECT_EQ(test::read_file(ledger_file), ledger);
  // Whatever was once said of its name (an update took it, a later install
  // brought it back).
  note_update(game / "mods" / "gone.jar");
  EXPECT_EQ(message(remove_mod("box", "mod", "gone.jar")), "ok");
  EXPECT_TRUE(load_content_ledger("box").empty());
}

// The page's list may be older than a switch. The entry belongs to the file
// under both names: it goes only when neither is left, and a name that is
// gone while the other is there removes nothing.
TEST_F(ContentCommands, RemovingANameSwitchedMeanwhileKeepsTheOtherAndItsEntry) {
  const std::string ledger = R"({"a.jar":{"title":"A","project":"AAAA"}})";
  struct Case {
    std::set<std::string> there;  // in mods before
    const char* file;             // as the page names it
    std::string answer;
    std::set<std::string> after;
  } cases[] = {
      {{"a.jar.disabled"}, "a.jar", "Couldn't remove it: it was switched off in the meantime.",
       {"a.jar.disabled"}},
      {{"a.jar"}, "a.jar.disabled", "Couldn't remove it: it was switched on in the meantime.",
       {"a.jar"}},
      {{"a.jar", "a.jar.disabled"}, "a.jar", "ok", {"a.jar.disabled"}},
      {{"a.jar", "a.jar.disabled"}, "a.jar.disabled", "ok", {"a.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(game / "mods");
    for (const auto& name : c.there) test::write_file(game / "mods" / name, "x");
    test::write_file(ledger_file, ledger);
    EXPECT_EQ(message(remove_mod("box", "mod", c.file)), c.answer);
    EXPECT_EQ(test::tree(game / "mods"), c.after);
    EXPECT_EQ(test::read_file(ledger_file), ledger);
  }
}

TEST_F(ContentCommands, SwitchingKeepsTheLedgerAsItIs) {
  const std::string ledger = R"({"x.jar":{"title":"X"}})";
  test::write_file(ledger_file, ledger);
  test::write_file(game / "mods" / "x.jar", "x");
  EXPECT_EQ(message(toggle_mod("box", "mod", "x.jar")), "ok");
  EXPECT_TRUE(fs::exists(game / "mods" / "x.jar.disabled"));
  EXPECT_EQ(message(toggle_mod("box", "mod", "x.jar.disabled")), "ok");
  EXPECT_TRUE(fs::exists(game / "mods" / "x.jar"));
  EXPECT_EQ(test::read_file(ledger_file), ledger);
  EXPECT_EQ(message(toggle_mod("box", "mod", "x.jar.disabled")),
            "Couldn't switch it: it was switched on in the meantime.");
}

// A name the page still lists after the file went says how it went, and
// changes nothing; a file that came back under a name an update left is
// removed as any other.
TEST_F(ContentCommands, ANameThatWentMeanwhileSaysHow) {
  const std::string kept = R"({"a.jar":{"title":"A"}})",
                    moved = R"({"a-2.jar":{"title":"A"}})";  // the entry the update moved
  struct Case {
    std::set<std::string> there;  // in mods
    bool updated;                 // an update moved mods/a.jar to another name
    bool removing;                // else switching
    const char* file;
    std::string answer;
    std::string ledger;
  } cases[] = {
      {{}, false, true, "b.jar", "Couldn't remove it: it was removed in the meantime.", kept},
      {{}, false, false, "b.jar", "Couldn't switch it: it was removed in the meantime.", kept},
      {{"b.jar.disabled"}, false, false, "b.jar",
       "Couldn't switch it: it was switched off in the meantime.", kept},
      {{"b.jar"}, false, false, "b.jar.disabled",
       "Couldn't switch it: it was switched on in the meantime.", kept},
      {{"a-2.jar"}, true, true, "a.jar", "Couldn't remove it: it was updated in the meantime.",
       moved},
      {{"a-2.jar"}, true, false, "a.jar", "Couldn't switch it: it was updated in the meantime.",
       moved},
      // The twin the update left keeps the entry; the name the update took is said.
      {{"a.jar.disabled"}, true, true, "a.jar",
       "Couldn't remove it: it was updated in the meantime.", kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.removing ? "removing " : "switching ") + c.file);
    fs::remove_all(game / "mods");
    for (const auto& name : c.there) test::write_file(game / "mods" / name, "x");
    test::write_file(ledger_file, c.ledger);
    forget_update(game / "mods" / "a.jar");
    if (c.updated) note_update(game / "mods" / "a.jar");
    auto answer = c.removing ? remove_mod("box", "mod", c.file) : toggle_mod("box", "mod", c.file);
    EXPECT_EQ(message(answer), c.answer);
    EXPECT_EQ(test::tree(game / "mods"), c.there);
    EXPECT_EQ(test::read_file(ledger_file), c.ledger);
  }

  fs::remove_all(game / "mods");
  note_update(game / "mods" / "a.jar");
  test::write_file(game / "mods" / "a.jar", "x");  // back by hand after the update
  EXPECT_EQ(message(remove_mod("box", "mod", "a.jar")), "ok");
  EXPECT_EQ(message(remove_mod("box", "mod", "a.jar")),
            "Couldn't remove it: it was removed in the meantime.");
}

}  // namespace
}  // namespace cv::installed
