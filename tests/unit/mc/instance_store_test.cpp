/*
 * Checks how instance records are kept on disk, one folder per instance with an instance.json
 * inside, where the folder's name is the instance's id. Most tests write raw record text or save a
 * record, then read it back through load_instance and scan_instances and compare the results. The
 * rest cover concurrent updates, the cleanup of half-made folders when the data folder is taken,
 * and the list_instances call, which adds the running state to each record. Unreadable records
 * must behave as if the instance did not exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/data_folder.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/running_games.hpp"
#include "support/temp_env.hpp"
#include "unit/app/calls.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

class InstanceStore : public ::testing::Test {
 protected:
  // The paths are reset on both sides of a test, so none resolved for one temporary environment
  // carries over into the next.
  void SetUp() override { cv::reset_paths_for_tests(); }
  void TearDown() override { cv::reset_paths_for_tests(); }

  fs::path folder(const std::string& name) const { return cv::data_dir() / "instances" / name; }
  // Writes the text as given, without going through save_instance, so records that the program
  // would not write itself can be tested. The stream is a temporary and closes at the end of the
  // statement, so the text is on disk before anything reads it.
  void put_record(const std::string& name, const std::string& text) const {
    fs::create_directories(folder(name));
    std::ofstream(folder(name) / "instance.json") << text;
  }
  // Keeps the order of the scan, which the sorting test depends on.
  std::vector<std::string> listed_ids() const {
    std::vector<std::string> out;
    for (const auto& one : cv::mc::scan_instances()) out.push_back(one.instance.id);
    return out;
  }

  cv::test::TempEnv env;
};

TEST_F(InstanceStore, RecordsThatLoad) {
  struct Case {
    const char* what;
    const char* text;
    // The folder's name wins over an id in the text, missing keys take their defaults and unknown
    // keys are ignored. The last case uses the largest values that fit, 2^32 - 1 for memory_mb and
    // 2^64 - 1 for created.
    cv::mc::Instance expected;
  } cases[] = {
      {"only a name", R"({"name": "Survival"})", {.id = "folder", .name = "Survival"}},
      {"id differs from the folder", R"({"id": "other", "version": "1.21"})",
       {.id = "folder", .version = "1.21"}},
      {"unknown keys", R"({"colour": "red", "memory_mb": 4294967295, "created": 18446744073709551615})",
       {.id = "folder", .created = 18446744073709551615ull, .memory_mb = 4294967295u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same folder, so the scan below must find exactly one instance.
    put_record("folder", c.text);
    auto got = cv::mc::load_instance("folder");
    ASSERT_TRUE(got) << got.error().message;
    // Compared as JSON, so every key that would be saved takes part.
    EXPECT_EQ(cv::mc::instance_to_json(*got), cv::mc::instance_to_json(c.expected));
    auto listed = cv::mc::scan_instances();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(cv::mc::instance_to_json(listed[0].instance), cv::mc::instance_to_json(c.expected));
  }
}

TEST_F(InstanceStore, UnreadableRecordsCountAsAbsent) {
  // Each text breaks one rule: a repeated key, a negative number, null for a string, a fraction,
  // 4294967296 (one more than 32 bits hold), a number in quotes, text after the object, no JSON,
  // an empty file and a leading byte order mark.
  const char* texts[] = {
      R"({"name": "a", "name": "b"})",   R"({"memory_mb": -1})",       R"({"name": null})",
      R"({"created": 1.5})",             R"({"memory_mb": 4294967296})", R"({"created": "5"})",
      R"({"name": "a"} trailing)",       "not json",                    "",
      "\xEF\xBB\xBF{}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    put_record("x", text);
    auto got = cv::mc::load_instance("x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "That instance no longer exists.");
    EXPECT_TRUE(cv::mc::scan_instances().empty());
  }
  EXPECT_EQ(cv::mc::load_instance("missing").error().message, "That instance no longer exists.");
  // A name that could leave the instances folder gets its own message, not the one for a missing
  // instance.
  EXPECT_EQ(cv::mc::load_instance("../x").error().message, R"("../x" can't be used as a name.)");
}

TEST_F(InstanceStore, SaveWritesAllKeysAndReplacesWhole) {
  cv::mc::Instance record{.id = "new one", .name = "New", .version = "1.21", .loader = "vanilla"};
  ASSERT_TRUE(cv::mc::save_instance(record));
  std::ifstream in(folder("new one") / "instance.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The exact text is fixed: key order, two-space indent, unset fields written out with their
  // defaults, and no newline at the end.
  EXPECT_EQ(text,
            "{\n  \"id\": \"new one\",\n  \"name\": \"New\",\n  \"version\": \"1.21\",\n"
            "  \"loader\": \"vanilla\",\n  \"loader_version\": \"\",\n  \"profile\": \"\",\n"
            "  \"created\": 0,\n  \"last_played\": 0,\n  \"play_seconds\": 0,\n  \"dev\": \"\",\n"
            "  \"preset\": \"\",\n  \"memory_mb\": 0,\n  \"origin\": \"\"\n}");
  // Nothing but the record is left in the folder.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder("new one"))) files.push_back(entry.path());
  // A temporary file left behind by the save would make this 2.
  EXPECT_EQ(files.size(), 1u);

  EXPECT_EQ(cv::mc::save_instance({.id = "a|b"}).error().message, R"("a|b" can't be used as a name.)");
  // A folder where the record should go: the system's text, nothing written.
  fs::create_directories(folder("blocked") / "instance.json");
  auto blocked = cv::mc::save_instance({.id = "blocked"});
  ASSERT_FALSE(blocked);
  // The record's path is taken by a folder, so the write fails and the system's own error text has
  // to come through.
  EXPECT_NE(blocked.error().message.find("(os error"), std::string::npos);
}

// Each update reads, changes and writes the record. If two could overlap, one would write back a
// stale count and the sum would fall short.
TEST_F(InstanceStore, ConcurrentUpdatesLoseNothing) {
  ASSERT_TRUE(cv::mc::save_instance({.id = "a"}));
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([] {
      for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(cv::mc::update_instance("a", [](cv::mc::Instance& r) { ++r.play_seconds; }));
    });
  for (auto& w : workers) w.join();
  // 8 threads with 25 updates each make 200.
  EXPECT_EQ(cv::mc::load_instance("a")->play_seconds, 200u);
  EXPECT_EQ(cv::mc::update_instance("gone", [](cv::mc::Instance&) {}).error().message,
            "That instance no longer exists.");
}

TEST_F(InstanceStore, ScanOrderNewestFirstStable) {
  // Ties keep the folder listing's order, whatever it is.
  std::vector<std::string> listing;
  put_record("tie1", R"({"created": 300})");
  put_record("tie2", R"({"created": 300})");
  // This one has only last_played, yet it ties with the two that have only created, so both times
  // feed the same ranking.
  put_record("tie3", R"({"last_played": 300})");
  for (const auto& entry : fs::directory_iterator(cv::data_dir() / "instances"))
    listing.push_back(entry.path().filename().string());
  // Added after the listing was taken, so that listing holds just the three ties. Its last_played
  // of 500 puts it first, despite a created time of 100.
  put_record("played", R"({"created": 100, "last_played": 500})");
  put_record("old", R"({"created": 1})");
  // An unreadable record, a folder without a record and a loose file beside the folders must all
  // stay out of the result.
  put_record("bad", R"({"created": -1})");
  fs::create_directories(folder("empty folder"));
  std::ofstream(cv::data_dir() / "instances" / "stray.json") << "{}";
  std::vector<std::string> expected{"played"};
  expected.insert(expected.end(), listing.begin(), listing.end());
  expected.push_back("old");
  EXPECT_EQ(listed_ids(), expected);
}

TEST_F(InstanceStore, AFolderWhoseCreationNeverFinishedIsReclaimedAtStart) {
  // What a creation killed before its record was in place leaves: the claimed
  // folder, its empty game directory and, at worst, a half-written record.
  fs::create_directories(folder("lost") / "minecraft");
  std::ofstream(folder("lost") / "instance.json.tmp.999999999.0") << "{\"na";
  put_record("kept", R"({"name": "Kept"})");
  // These three must survive: a folder without a record that holds a saved world, one that
  // contains a link, and a plain file where a folder would be.
  fs::create_directories(folder("worlds") / "minecraft" / "saves" / "w");
  std::ofstream(folder("worlds") / "minecraft" / "saves" / "w" / "level.dat") << "x";
  fs::create_directories(folder("linked"));
  fs::create_symlink(env.root(), folder("linked") / "elsewhere");
  std::ofstream(folder("plain")) << "";
  // Before the cleanup only the readable record is listed, although the other entries are still on
  // disk.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"kept"});

  ASSERT_TRUE(cv::app::take_data_folder());
  EXPECT_FALSE(fs::exists(folder("lost")));
  for (const char* stays : {"kept", "worlds", "linked", "plain"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder(stays)))) << stays;
  // The link's target must be untouched as well, since a removal that followed the link would
  // reach it.
  EXPECT_TRUE(fs::exists(env.root()));
  // The id is derived from the name in lower case, and the reclaimed folder's name is free to be
  // used again.
  auto made = cv::mc::new_instance("Lost", "1.20.1", "vanilla", "");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->id, "lost");
}

TEST_F(InstanceStore, ListReportsRunningGames) {
  EXPECT_EQ(cv::test::invoke("list_instances"), cv::test::ok("[]"));
  put_record("Alpha", R"({"name": "A", "created": 2})");
  put_record("beta", R"({"name": "B", "created": 1})");
  // A folder name that is not UTF-8 lists with the replacement character.
  put_record("bad\xff", R"({"created": 0})");
  // The folder is called Alpha, so this entry must not mark it as running; beta matches exactly
  // and does.
  cv::mc::add_running_game({"alpha", 1});  // letter case counts
  cv::mc::add_running_game({"beta", 2});
  auto reply = cv::test::invoke("list_instances");
  ASSERT_EQ(reply.kind, cv::app::Reply::Kind::Json);
  auto list = json::parse(reply.body);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "Alpha");
  EXPECT_EQ(list[0]["running"], false);
  EXPECT_EQ(list[1]["running"], true);
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose encoding is EF BF BD, so
  // the reply stays valid JSON.
  EXPECT_EQ(list[2]["id"], "bad\xEF\xBF\xBD");
  // The record's keys, then "running".
  std::vector<std::string> keys;
  // Parsed a second time as ordered_json, because the plain json type sorts its keys and would
  // hide the order in which they were sent.
  auto second = cv::ordered_json::parse(reply.body)[1];
  for (auto it = second.begin(); it != second.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "version", "loader", "loader_version",
                                            "profile", "created", "last_played", "play_seconds",
                                            "dev", "preset", "memory_mb", "origin", "running"}));
}

}  // namespace
