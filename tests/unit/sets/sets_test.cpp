// Mod sets: what "sets.json" holds, the summaries, saving within the limits,
// and applying a set by renames that never lose a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "mc/running_games.hpp"
#include "sets/commands.hpp"
#include "sets/sets.hpp"
#include "support/files.hpp"
#include "support/outcome.hpp"
#include "support/instance_env.hpp"

namespace cv::sets {
namespace {

namespace fs = std::filesystem;

// The mods lie under the game folder and "sets.json" in the instance's folder. Tests write both
// directly and then run the commands on env.id().
class Sets : public ::testing::Test {
 protected:
  fs::path mods() const { return env.game() / "mods"; }
  fs::path sets_file() const { return env.folder() / "sets.json"; }
  // Each file holds its own name as content, so a test can tell which file ended up under a name.
  // An empty list just makes the folder.
  void put_mods(std::initializer_list<const char*> names) {
    fs::create_directories(mods());
    for (const char* name : names) test::write_file(mods() / name, name);
  }
  // A failed listing is recorded as a test failure and then read as an empty list, since a
  // function that returns a value can't use ASSERT.
  std::vector<SetSummary> summaries() {
    auto listed = list_sets(env.id());
    EXPECT_TRUE(listed) << listed.error().message;
    return listed.value_or(std::vector<SetSummary>{});
  }
  std::set<std::string> mod_tree() const { return test::tree(mods()); }

  test::InstanceEnv env;
};

// Compared in their JSON form, which also shows them readably.
std::string shown(const std::vector<SetSummary>& summaries) { return write_value(summaries).dump(); }

// Expected values are name, mods, missing and active. "Also" lists four names, one of them gone;
// the three present are exactly the mods on now, so it is active. "off zip" misses nothing, as a
// disabled d.zip still counts as installed, but it isn't active because d.zip is off. "removed"
// has no name left on disk, which equals having nothing on, so it is active.
TEST_F(Sets, SummariesCountAndCompareWithTheModsOnNow) {
  struct Case {
    const char* what;
    std::vector<const char*> mods;
    const char* sets;  // "sets.json", nullptr for none
    std::vector<SetSummary> expected;
  } cases[] = {
      {"no file", {"a.jar"}, nullptr, {}},
      // A zip is a mod like a jar; a jar in capitals or a text file is none.
      {"in byte order of names, present names compared sorted",
       {"b.jar", "a.jar", "c.zip", "readme.txt", "X.JAR.disabled", "C.JAR", "d.zip.disabled"},
       R"({"on": ["b.jar", "c.zip", "a.jar"], "Also": ["a.jar", "b.jar", "c.zip", "gone.jar"],
           "caps": ["a.jar", "b.jar", "c.zip", "C.JAR", "X.JAR"],
           "text": ["readme.txt", "a.jar", "b.jar", "c.zip"], "jars only": ["a.jar", "b.jar"],
           "off zip": ["d.zip", "a.jar", "b.jar", "c.zip"], "empty": []})",
       {{"Also", 4, 1, true},
        {"caps", 5, 2, true},
        {"empty", 0, 0, false},
        {"jars only", 2, 0, false},
        {"off zip", 4, 0, false},
        {"on", 3, 0, true},
        {"text", 4, 1, true}}},
      {"nothing on", {"a.jar.disabled", "b.jar.disabled.disabled"},
       R"({"empty": [], "removed": ["x.jar", "y.jar"], "off ones": ["b.jar"]})",
       {{"empty", 0, 0, true}, {"off ones", 1, 0, false}, {"removed", 2, 2, true}}},
      {"a name twice: the later list", {"a.jar"}, R"({"s": ["x.jar"], "s": ["a.jar"]})",
       {{"s", 1, 0, true}}},
      {"a sub-folder is no mod", {"a.jar"}, R"({"s": ["a.jar", "sub.jar"]})", {{"s", 2, 1, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Mods and sets of the previous case are both cleared, so a case with nullptr really has no
    // file.
    fs::remove_all(env.game());
    fs::remove(sets_file());
    put_mods({});
    for (const char* mod : c.mods) test::write_file(mods() / mod, "x");
    // The folder with a jar's name is there in every case, not just the last. Counted as a mod
    // that is on, it would turn "Also" inactive.
    fs::create_directories(mods() / "sub.jar");
    if (c.sets) test::write_file(sets_file(), c.sets);
    EXPECT_EQ(shown(summaries()), shown(c.expected));
  }
}

TEST_F(Sets, ADamagedFileReadsAsNoSets) {
  // One wrong part spoils the whole file: an empty text, a root that isn't an object, anything
  // after the object, a value that isn't a list, an entry that isn't a string, or a byte order
  // mark. The listing still succeeds, with no sets.
  for (const char* text : {"", "[]", R"({"a": ["x.jar"]} {})", R"({"a": "x.jar"})",
                           R"({"a": ["x.jar", 1]})", "\xEF\xBB\xBF{}", R"({"a": [["x.jar"]]})"}) {
    test::write_file(sets_file(), text);
    EXPECT_EQ(shown(summaries()), "[]") << text;
  }
}

TEST_F(Sets, SavingTrimsTheNameAndWritesTheModsOnNow) {
  put_mods({"a.jar", "off.jar.disabled"});
  // The name is stored trimmed, which is why the later saves as "Both" replace this set and don't
  // add another.
  ASSERT_TRUE(save_set(env.id(), "  \t Both \n"));
  ASSERT_TRUE(save_set(env.id(), "Alone"));
  fs::remove(mods() / "a.jar");
  ASSERT_TRUE(save_set(env.id(), "Alone"));  // replaces its list
  // With a.jar gone this stores an empty list; the save after the jar is back fills it again. The
  // file below therefore shows the last save of each name, in sorted order, and off.jar is never
  // in it because it is disabled.
  ASSERT_TRUE(save_set(env.id(), "Both"));
  put_mods({"a.jar"});
  ASSERT_TRUE(save_set(env.id(), "Both"));
  EXPECT_EQ(test::read_file(sets_file()), "{\n  \"Alone\": [],\n  \"Both\": [\n    \"a.jar\"\n  ]\n}");
}

TEST_F(Sets, NameAndCountLimits) {
  // The limit counts characters, not bytes: 32 of these take 64 bytes and are allowed, while 33
  // plain letters are refused. Trimming comes before counting, so the longest name with a space on
  // each side still fits and overwrites the same set.
  const std::string letter = "\xC3\xA9";  // two bytes, one character
  std::string longest;
  for (int i = 0; i < 32; ++i) longest += letter;
  struct Case {
    std::string name;
    bool saved;
  } cases[] = {
      {longest, true}, {" " + longest + " ", true}, {longest + letter, false},
      {"", false},     {" \t\n", false},            {std::string(33, 'x'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::outcome(save_set(env.id(), c.name)),
              c.saved ? "ok" : "Give the set a name (up to 32 letters).")
        << c.name;
  }
  // The longest name from above is already stored once, so 23 more sets reach exactly 24.
  for (int i = 1; i < 24; ++i) ASSERT_TRUE(save_set(env.id(), "set " + std::to_string(i)));
  ASSERT_EQ(summaries().size(), 24u);
  EXPECT_TRUE(save_set(env.id(), "set 7"));  // overwriting at 24
  // A new name would make 25 sets and is refused, while overwriting "set 7" left the count alone.
  // Deleting one set makes room again.
  auto refused = save_set(env.id(), "set 24");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "That's a lot of sets: delete one first.");
  ASSERT_TRUE(delete_set(env.id(), "set 1"));
  EXPECT_TRUE(save_set(env.id(), "set 24"));
}

TEST_F(Sets, ApplyingSwitchesTheSetOnAndEverythingElseOff) {
  // "mine" and "Mine" differ just in case and are separate sets. A listed mod that isn't installed
  // is passed over without an error.
  put_mods({"a.jar", "b.jar.disabled", "c.zip", "d.jar.disabled.disabled", "e.zip.disabled",
            "notes.txt", "CAPS.JAR"});
  test::write_file(sets_file(), R"({"mine": ["b.jar", "d.jar", "e.zip", "not-installed.jar"],
                                    "none": [], "Mine": ["a.jar"]})");
  auto applied = apply_set(env.id(), "mine");
  ASSERT_TRUE(applied) << applied.error().message;
  // The number is that of files renamed: a.jar and c.zip go off, b.jar, d.jar and e.zip come on.
  EXPECT_EQ(*applied, 5u);
  // A doubled ".disabled" comes off whole: the file is renamed as it lies on disk.
  // Zips are switched like jars; a jar in capitals and a text file never are.
  EXPECT_EQ(mod_tree(), (std::set<std::string>{"a.jar.disabled", "b.jar", "c.zip.disabled", "d.jar",
                                               "e.zip", "notes.txt", "CAPS.JAR"}));
  // Everything already lies as the set wants it, so nothing is renamed. Applying "none" then turns
  // off just the three that are on: b.jar, d.jar and e.zip.
  EXPECT_EQ(test::outcome(apply_set(env.id(), "mine")), "0");
  EXPECT_EQ(test::outcome(apply_set(env.id(), "none")), "3");
  EXPECT_EQ(mod_tree(), (std::set<std::string>{"a.jar.disabled", "b.jar.disabled", "c.zip.disabled",
                                               "d.jar.disabled", "e.zip.disabled", "notes.txt",
                                               "CAPS.JAR"}));
  // Names are looked up exactly as given: neither case nor spaces are forgiven, though save_set
  // trims the name it stores.
  for (const char* name : {"MINE", " mine", "mine ", "gone"}) {
    auto got = apply_set(env.id(), name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message, "That set isn't there any more.");
  }
}

TEST_F(Sets, ATakenNameStopsTheSwitchAndKeepsBothFiles) {
  // Both forms of x.jar exist, so switching it either way meets a taken name. y.jar is on in both
  // sets and needs no rename.
  put_mods({"x.jar", "x.jar.disabled", "y.jar"});
  test::write_file(sets_file(), R"({"without x": ["y.jar"], "with x": ["x.jar", "y.jar"]})");
  const auto before = mod_tree();
  for (const char* set : {"without x", "with x"}) {
    auto got = apply_set(env.id(), set);
    ASSERT_FALSE(got) << set;
    EXPECT_EQ(got.error().message, "Couldn't switch x.jar: File exists (os error 17)");
    EXPECT_EQ(mod_tree(), before);
    // The tree compares names alone; the contents show that neither file was replaced by the other
    // or swapped with it.
    EXPECT_EQ(test::read_file(mods() / "x.jar"), "x.jar");
    EXPECT_EQ(test::read_file(mods() / "x.jar.disabled"), "x.jar.disabled");
  }
}

TEST_F(Sets, ApplyingIsRefusedWhileTheGameRuns) {
  put_mods({"a.jar"});
  test::write_file(sets_file(), R"({"none": []})");
  // An entry in the list of running games is enough for the refusal; no game is started here.
  mc::add_running_game({env.id(), 77});
  auto got = apply_set(env.id(), "none");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Close Minecraft before switching mod sets.");
  EXPECT_EQ(mod_tree(), std::set<std::string>{"a.jar"});
  // Listing, saving and deleting go on while it runs.
  EXPECT_TRUE(save_set(env.id(), "now"));
  // "now" was saved with a.jar still on, so it alone is left after this and is active.
  EXPECT_TRUE(delete_set(env.id(), "none"));
  EXPECT_EQ(shown(summaries()), R"([{"name":"now","mods":1,"missing":0,"active":true}])");
}

TEST_F(Sets, ADamagedFileIsSetAsideBeforeItIsReplaced) {
  // Cut off after a comma, this can't be parsed. Its bytes are kept unchanged under another name,
  // and the new file starts with no old sets.
  test::write_file(sets_file(), "{\"kept\": [\"a.jar\"],");
  ASSERT_TRUE(save_set(env.id(), "new"));
  EXPECT_EQ(test::read_file(env.folder() / "sets.json.unreadable"), "{\"kept\": [\"a.jar\"],");
  EXPECT_EQ(test::read_file(sets_file()), "{\n  \"new\": []\n}");
  // Valid JSON of the wrong shape counts as damaged too. The first name for the set-aside copy is
  // taken, so this one gets ".2" and the earlier copy survives.
  test::write_file(sets_file(), "[]");
  ASSERT_TRUE(delete_set(env.id(), "new"));
  EXPECT_EQ(test::read_file(env.folder() / "sets.json.unreadable"), "{\"kept\": [\"a.jar\"],");
  EXPECT_EQ(test::read_file(env.folder() / "sets.json.unreadable.2"), "[]");
  EXPECT_EQ(test::read_file(sets_file()), "{}");
  // A sound file stays where it is.
  ASSERT_TRUE(delete_set(env.id(), "not there"));
  EXPECT_FALSE(fs::exists(env.folder() / "sets.json.unreadable.3"));
}

TEST_F(Sets, DeletingWritesTheRestAndLeavesTheModsAlone) {
  // Deleting from a file that doesn't exist succeeds and writes an empty object.
  ASSERT_TRUE(delete_set(env.id(), "anything"));
  EXPECT_EQ(test::read_file(sets_file()), "{}");
  put_mods({"a.jar"});
  ASSERT_TRUE(save_set(env.id(), "one"));
  ASSERT_TRUE(save_set(env.id(), "two"));
  ASSERT_TRUE(delete_set(env.id(), "one"));
  EXPECT_EQ(test::read_file(sets_file()), "{\n  \"two\": [\n    \"a.jar\"\n  ]\n}");
  // a.jar was in the deleted set and stays on: deleting a set renames no mod.
  EXPECT_EQ(mod_tree(), std::set<std::string>{"a.jar"});
}

// An id with a parent step would lead out of the instance's place, so all four commands answer it
// with the same sentence.
TEST_F(Sets, ARefusedIdIsRefusedByEveryCommand) {
  const std::string sentence = "\"../x\" can't be used as a name.";
  auto listed = list_sets("../x");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, sentence);
  EXPECT_EQ(test::outcome(save_set("../x", "s")), sentence);
  EXPECT_EQ(test::outcome(apply_set("../x", "s")), sentence);
  EXPECT_EQ(test::outcome(delete_set("../x", "s")), sentence);
}

}  // namespace
}  // namespace cv::sets
