// Waiting lists: reading and writing "waiting.json", the check that drops
// installed mods and answers released ones, and forgetting a project.
#include <gtest/gtest.h>

#include "waiting/commands.hpp"
#include "installed/ledger.hpp"
#include "base/paths.hpp"
#include "support/catalogue_case.hpp"
#include "support/files.hpp"
#include "waiting/waiting.hpp"

namespace cv::waiting {
namespace {

namespace fs = std::filesystem;

// These tests run the waiting lists against real "waiting.json" files in instance folders, with a
// test catalogue server and an installed ledger beside them. A test writes a list, calls the check
// or the forget command, then reads the file back to see what was kept, rewritten or deleted.
// Lists and answers are compared as JSON text, so a mismatch prints readable values. The check
// depends on both other sources: the ledger decides which entries go, the catalogue which ones are
// answered.
std::string shown(const auto& value) { return write_value(value).dump(); }

class WaitingLists : public test::CatalogueCase {
 protected:
  // The folder is dereferenced unchecked, so the id has to be a usable instance name. Tests of
  // refused names call the commands directly.
  fs::path list_file(const std::string& id = "inst") const {
    return *instance_dir(id) / "waiting.json";
  }
  void write(const std::vector<Waiting>& list, const std::string& id = "inst") {
    ASSERT_TRUE(write_waiting(list_file(id), list));
  }
  // A project whose release fits Fabric on 1.20.1.
  void release(const std::string& project) { modrinth.add_mod(project, project + "_mod"); }
  std::size_t catalogue_requests() const { return modrinth.server().requests().size(); }
};

TEST_F(WaitingLists, TheFileKeepsItsEntriesInOrder) {
  // "b" stands before "a", so a writer that sorted its entries would fail here.
  std::vector<Waiting> list = {{"modrinth", "b", "B", "https://i/b.png"}, {"modrinth", "a", "A", ""}};
  write(list);
  EXPECT_EQ(test::read_file(list_file()),
            "[\n  {\n    \"source\": \"modrinth\",\n    \"project\": \"b\",\n    \"title\": \"B\",\n"
            "    \"icon\": \"https://i/b.png\"\n  },\n  {\n    \"source\": \"modrinth\",\n"
            "    \"project\": \"a\",\n    \"title\": \"A\",\n    \"icon\": \"\"\n  }\n]");
  EXPECT_EQ(shown(*read_waiting(list_file())), shown(list));

  // No expected value means the whole file is refused, not just one entry. Unknown keys are
  // ignored and absent ones read as empty text, but a repeated key, a number for the project, a
  // bare object or cut-off JSON gives nothing.
  struct Case {
    const char* text;
    std::optional<std::vector<Waiting>> expected;
  } cases[] = {
      {R"([{"project": "p", "extra": 1}])", std::vector<Waiting>{{"", "p", "", ""}}},
      {"[]", std::vector<Waiting>{}},
      {R"([{"project": "p", "project": "q"}])", std::nullopt},
      {R"([{"project": 5}])", std::nullopt},
      {R"({"project": "p"})", std::nullopt},
      {"[", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::write_file(list_file(), c.text);
    auto read = read_waiting(list_file());
    EXPECT_EQ(read.has_value(), c.expected.has_value());
    if (read && c.expected) {
      EXPECT_EQ(shown(*read), shown(*c.expected));
    }
  }
  // A missing file also reads as no value, unlike "[]", which is a valid empty list.
  fs::remove(list_file());
  EXPECT_FALSE(read_waiting(list_file()));
}

TEST_F(WaitingLists, NoListsMeanNoRequests) {
  auto checked = waiting_check();
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->empty());
  EXPECT_EQ(catalogue_requests(), 0u);
}

TEST_F(WaitingLists, TheCheckDropsInstalledModsAndAnswersReleasedOnesEveryTime) {
  release("sodium");
  modrinth.add_project({.id = "iris", .slug = "iris", .title = "Iris"});  // nothing released
  // One entry for each outcome: lith is dropped, sodium is answered and kept, iris is kept
  // unanswered, and cf1 is kept because the ledger's cf1 has another source.
  write({{"modrinth", "lith", "Lithium", ""},
         {"modrinth", "sodium", "Sodium", "https://i/s.png"},
         {"modrinth", "iris", "Iris", ""},
         {"curseforge", "cf1", "Old", ""}});
  // lith is installed under the same source; cf1 only under another one.
  ASSERT_TRUE(installed::save_content_ledger(
      "inst", {{"lithium.jar", {"modrinth", "lith", "Lithium", "", "1"}},
               {"other.jar", {"modrinth", "cf1", "Old", "", "1"}}}));
  // A second instance whose every mod came in, and one with an empty list.
  make_instance("done", "fabric");
  write({{"modrinth", "x", "X", ""}}, "done");
  ASSERT_TRUE(installed::save_content_ledger("done", {{"x.jar", {"modrinth", "x", "X", "", ""}}}));
  make_instance("blank", "fabric");
  test::write_file(list_file("blank"), "[]");

  std::string expected =
      shown(std::vector<WaitingAvailable>{{"inst", "inst", "modrinth", "sodium", "Sodium",
                                           "https://i/s.png", "1.0.0"}});
  // The second round reads the file the first one rewrote. The same answer again shows that
  // answering an entry doesn't take it off the list.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto checked = waiting_check();
    ASSERT_TRUE(checked);
    EXPECT_EQ(shown(*checked), expected);
    EXPECT_EQ(shown(*read_waiting(list_file())),
              shown(std::vector<Waiting>{{"modrinth", "sodium", "Sodium", "https://i/s.png"},
                                         {"modrinth", "iris", "Iris", ""},
                                         {"curseforge", "cf1", "Old", ""}}));
    // A list the check empties and one that was empty already both lose their file.
    EXPECT_FALSE(fs::exists(list_file("done")));
    EXPECT_FALSE(fs::exists(list_file("blank")));
  }
}

TEST_F(WaitingLists, ADamagedListIsPassedOverByTheCheckAndDeletedByForget) {
  test::write_file(list_file(), "[{\"project\": ");
  auto checked = waiting_check();
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->empty());
  // The check leaves the damaged text byte for byte as it was.
  EXPECT_EQ(test::read_file(list_file()), "[{\"project\": ");
  EXPECT_EQ(shown(*waiting_list("inst")), "[]");
  // Forgetting succeeds although no entry could be read, and takes the unreadable file away.
  EXPECT_TRUE(waiting_forget("inst", "p"));
  EXPECT_FALSE(fs::exists(list_file()));
}

TEST_F(WaitingLists, ForgetRemovesTheProjectUnderEverySource) {
  write({{"modrinth", "p", "P", ""}, {"modrinth", "q", "Q", ""}, {"curseforge", "p", "P", ""}});
  ASSERT_TRUE(waiting_forget("inst", "p"));
  EXPECT_EQ(shown(*waiting_list("inst")), shown(std::vector<Waiting>{{"modrinth", "q", "Q", ""}}));
  // Forgetting a project that isn't listed succeeds and changes nothing.
  ASSERT_TRUE(waiting_forget("inst", "absent"));
  EXPECT_EQ(shown(*waiting_list("inst")), shown(std::vector<Waiting>{{"modrinth", "q", "Q", ""}}));
  // Taking out the last entry deletes the file instead of leaving "[]", and forgetting once more
  // without a file still succeeds.
  ASSERT_TRUE(waiting_forget("inst", "q"));
  EXPECT_FALSE(fs::exists(list_file()));
  EXPECT_TRUE(waiting_forget("inst", "q"));

  // For an unusable instance name, reading answers an empty list while forgetting returns an
  // error.
  EXPECT_EQ(shown(*waiting_list("a/b")), "[]");
  auto refused = waiting_forget("a/b", "q");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"a/b\" can't be used as a name.");
}

}  // namespace
}  // namespace cv::waiting
