/*
 * Checks the content ledger of an instance, a JSON object that maps a file name to an entry of
 * source, project, title, icon and version, and beside it the notes on updated files. The Ledger
 * tests put text into content.json or save a ledger, then read the result back, so that one file
 * is the state their steps share. Loading gives a plain ledger and turns bad text into an empty
 * one, while saving and changing return an error that the tests read. A change hands the loaded
 * ledger to a callback, whose answer decides whether it is written. The tests of notes work on
 * paths they never create.
 */
#include <gtest/gtest.h>

#include <thread>

#include "installed/ledger.hpp"
#include "support/files.hpp"
#include "support/instance_env.hpp"

namespace cv::installed {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Entry's own namespace
// and not in the unnamed one below, whose names that lookup passes over. Without it a failed
// comparison would show an Entry as raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.source << ", " << e.project << ", " << e.title << ", " << e.icon << ", "
      << e.version << "}";
}

namespace {

namespace fs = std::filesystem;

class Ledger : public ::testing::Test {
 protected:
  // The tests write here directly while the ledger functions go by the instance name "pack", so
  // both have to lead to the same file.
  fs::path file() const { return env.folder() / "content.json"; }

  test::InstanceEnv env{"pack"};
};

// A file keeps its key when it is switched on or off. The suffix is taken away until none is left,
// so x.jar.disabled.disabled becomes x.jar.disabled and then x.jar. A name that is nothing but the
// suffix ends as an empty key.
TEST(LedgerKey, DropsEveryTrailingDisabledInLowerCaseOnly) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"x.jar", "x.jar"},
      {"x.jar.disabled", "x.jar"},
      {"x.jar.disabled.disabled", "x.jar"},
      {"X.jar", "X.jar"},
      {"x.jar.DISABLED", "x.jar.DISABLED"},
      {"x.disabled.jar", "x.disabled.jar"},
      {".disabled", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ledger_key(c.name), c.key) << c.name;
}

// One bad entry voids the whole ledger: in the row with the null field b.jar is well formed, yet
// nothing is expected back.
TEST_F(Ledger, ReadsWhatItCanWholeOrNothing) {
  const Entry sodium{"modrinth", "AANobbMI", "Sodium", "https://cdn/icon.png", "0.5.13"};
  struct Case {
    const char* what;
    std::string text;
    // Empty stands both for a valid "{}" and for refused text, as the loader has no error that
    // would tell them apart.
    ContentLedger expected;
  };
  const Case cases[] = {
      {"an empty object", "{}", {}},
      {"a whole entry, white space after",
       R"({"sodium.jar": {"source": "modrinth", "project": "AANobbMI", "title": "Sodium",
           "icon": "https://cdn/icon.png", "version": "0.5.13"}}  )"
       "\n",
       {{"sodium.jar", sodium}}},
      {"missing fields read empty, unknown members are ignored",
       R"({"a.jar": {"source": "modrinth", "title": "A", "extra": [1, {"x": null}],
           "extra": 2}})",
       {{"a.jar", {"modrinth", "", "A", "", ""}}}},
      {"a member named twice: the later stands",
       R"({"a.jar": {"title": "first"}, "b.zip": {}, "a.jar": {"title": "second"}})",
       {{"a.jar", {"", "", "second", "", ""}}, {"b.zip", {}}}},
      {"a field named twice within one entry", R"({"a.jar": {"title": "x", "title": "y"}})", {}},
      {"a null field", R"({"a.jar": {"title": "A", "icon": null}, "b.jar": {}})", {}},
      {"a number field", R"({"a.jar": {"version": 2}})", {}},
      {"an entry that is text", R"({"a.jar": "modrinth", "b.jar": {}})", {}},
      {"an entry that is null", R"({"a.jar": null})", {}},
      {"an entry that is a list",
       R"({"a.jar": ["modrinth", "p", "T", "", "1"]})", {}},
      {"text after the closing brace", R"({"a.jar": {}} x)", {}},
      {"two objects", R"({"a.jar": {}}{})", {}},
      {"a byte-order mark", "\xEF\xBB\xBF{\"a.jar\": {}}", {}},
      {"a list at the top", R"([{"a.jar": {}}])", {}},
      {"not JSON", "{\"a.jar\": {", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one file, so a load that kept the result of the row before would fail here.
    test::write_file(file(), c.text);
    EXPECT_EQ(load_content_ledger("pack"), c.expected);
  }
  fs::remove(file());
  EXPECT_TRUE(load_content_ledger("pack").empty());
  EXPECT_TRUE(load_content_ledger("../pack").empty());
}

TEST_F(Ledger, SavesPrettyInKeyOrderAndReadsBack) {
  const ContentLedger ledger = {
      {"zeta.zip", {"modrinth", "P2", "Zeta \xC3\xA9\"q\"", "", "2.0"}},
      {"corvane-client.jar", {"corvane", "client", "Corvane Client", "", "0.1.0"}},
  };
  ASSERT_TRUE(save_content_ledger("pack", ledger));
  // Comparing the whole text fixes the order of the fields, the empty icon written out as "" and
  // the missing line break at the end. The bytes C3 A9 stay plain UTF-8, while the quotes inside
  // the title get a backslash.
  EXPECT_EQ(test::read_file(file()),
            "{\n"
            "  \"corvane-client.jar\": {\n"
            "    \"source\": \"corvane\",\n"
            "    \"project\": \"client\",\n"
            "    \"title\": \"Corvane Client\",\n"
            "    \"icon\": \"\",\n"
            "    \"version\": \"0.1.0\"\n"
            "  },\n"
            "  \"zeta.zip\": {\n"
            "    \"source\": \"modrinth\",\n"
            "    \"project\": \"P2\",\n"
            "    \"title\": \"Zeta \xC3\xA9\\\"q\\\"\",\n"
            "    \"icon\": \"\",\n"
            "    \"version\": \"2.0\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_content_ledger("pack"), ledger);

  ASSERT_TRUE(save_content_ledger("pack", {}));
  EXPECT_EQ(test::read_file(file()), "{}");
  // The exact listing also shows that saving left no temporary file beside the ledger.
  EXPECT_EQ(test::tree(file().parent_path()), (std::set<std::string>{"content.json", "instance.json"}));
}

TEST_F(Ledger, SaveFailuresLeaveTheFileAlone) {
  auto refused = save_content_ledger("a/b", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"a/b\" can't be used as a name.");

  // A folder where the file should be: the move over it fails.
  fs::create_directories(file() / "kept");
  auto blocked = save_content_ledger("pack", {{"a.jar", {}}});
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("os error"), std::string::npos)
      << blocked.error().message;
  EXPECT_TRUE(fs::is_directory(file() / "kept"));
  EXPECT_EQ(test::tree(file().parent_path()),
            (std::set<std::string>{"content.json/", "content.json/kept/", "instance.json"}));
}

TEST_F(Ledger, AChangeSavesOnlyWhenItSaysSo) {
  int calls = 0;
  // Success here means that nothing failed, not that something was saved: the callback returns
  // false, and no file appears.
  ASSERT_TRUE(change_content_ledger("pack", [&](ContentLedger& ledger) {
    ++calls;
    EXPECT_TRUE(ledger.empty());
    return false;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(file()));

  // A malformed file reads as empty, so the change's save replaces it.
  test::write_file(file(), R"({"old.jar": {"title": 1}})");
  ASSERT_TRUE(change_content_ledger("pack", [](ContentLedger& ledger) {
    ledger["new.jar"].title = "New";
    return true;
  }));
  EXPECT_EQ(load_content_ledger("pack"), (ContentLedger{{"new.jar", {"", "", "New", "", ""}}}));

  auto refused = change_content_ledger("..", [](ContentLedger&) { return true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"..\" can't be used as a name.");
}

// Writers that each load, change and save would drop each other's entries;
// through the locked change every one of them stays.
TEST_F(Ledger, WritersAtOnceKeepEveryEntry) {
  constexpr int kWriters = 4, kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < kEach; ++i) {
        auto key = "w" + std::to_string(w) + "-" + std::to_string(i) + ".jar";
        auto saved = change_content_ledger("pack", [&](ContentLedger& ledger) {
          ledger[key] = {"modrinth", key, "", "", "1"};
          return true;
        });
        // The macro evaluates the streamed part only when the expectation fails, so error() isn't
        // called on a success.
        EXPECT_TRUE(saved) << saved.error().message;
      }
    });
  }
  // All threads have to be joined before the ledger is read, and a thread destroyed while still
  // joinable would end the whole program.
  for (auto& writer : writers) writer.join();
  auto ledger = load_content_ledger("pack");
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) {
      auto key = "w" + std::to_string(w) + "-" + std::to_string(i) + ".jar";
      EXPECT_TRUE(ledger.contains(key)) << key;
    }
}

// One "Update all" of a big instance, beside another instance's: every note
// stays until its name comes back, and a name coming back clears both of its
// spellings in its own folder only.
TEST(UpdateNotes, EveryNameStaysNotedInItsOwnFolderUntilItComesBack) {
  // Both folders together hold 1200 notes at once, so a store that dropped old notes below that
  // number would fail the count.
  constexpr int kEach = 600;
  const fs::path big = "/notes/big/mods", other = "/notes/other/mods";
  for (int i = 0; i < kEach; ++i) {
    note_update(big / ("m" + std::to_string(i) + ".jar"));
    note_update(other / ("m" + std::to_string(i) + ".jar.disabled"));
  }
  int kept = 0;
  for (int i = 0; i < kEach; ++i)
    kept += was_updated(big / ("m" + std::to_string(i) + ".jar")) &&
            was_updated(other / ("m" + std::to_string(i) + ".jar.disabled"));
  EXPECT_EQ(kept, kEach);
  // Asking goes by the exact name: m0.jar is noted in this folder, its switched-off spelling
  // isn't. Forgetting below is wider and takes either spelling for both.
  EXPECT_FALSE(was_updated(big / "m0.jar.disabled"));

  forget_update(big / "m1.jar.disabled");
  forget_update(other / "m2.jar");
  EXPECT_FALSE(was_updated(big / "m1.jar"));
  EXPECT_FALSE(was_updated(other / "m2.jar.disabled"));
  EXPECT_TRUE(was_updated(other / "m1.jar.disabled"));
  EXPECT_TRUE(was_updated(big / "m2.jar"));
}

}  // namespace
}  // namespace cv::installed
