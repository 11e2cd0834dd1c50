// `recents` from an instance's folders: its newest worlds and its servers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "recents/commands.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_env.hpp"
#include "unit/recents/nbt_writer.hpp"

namespace cv::recents {
namespace {

namespace fs = std::filesystem;

// A higher number is a newer world: World 10 gets the modification time 1600000010. Both times are
// set, access first and modification second.
void make_world(const fs::path& game, int n) {
  auto level = game / "saves" / ("World " + std::to_string(n)) / "level.dat";
  test::write_file(level, "level");
  timespec times[2] = {{1'600'000'000 + n, 0}, {1'600'000'000 + n, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, level.c_str(), times, 0), 0);
}

class Recents : public ::testing::Test {
 protected:
  // env is built before SetUp and destroyed after TearDown, so both resets run while the temporary
  // environment stands.
  void SetUp() override { reset_paths_for_tests(); }
  void TearDown() override { reset_paths_for_tests(); }
  test::TempEnv env;
};

TEST_F(Recents, SixNewestWorldsAndTheServerList) {
  auto game = *mc::game_dir("Hub");
  // Ten worlds are more than the six a reply holds. Sorting by name would put "World 10" beside
  // "World 1", so the expected list can only come from the times.
  for (int n = 1; n <= 10; ++n) make_world(game, n);
  // A restore of "World 3" killed while unpacking, newer than every world.
  test::write_file(game / "saves" / "World 3.restoring" / "level.dat", "level");
  fs::copy_file(fs::path(CV_FIXTURES_DIR) / "nbt" / "servers.dat", game / "servers.dat");

  auto reply = recents("Hub");
  ASSERT_TRUE(reply);
  std::vector<std::string> worlds;
  for (const auto& w : reply->worlds) worlds.push_back(w.id);
  EXPECT_EQ(worlds, (std::vector<std::string>{"World 10", "World 9", "World 8", "World 7",
                                              "World 6", "World 5"}));
  ASSERT_EQ(reply->servers.size(), 6u);
  EXPECT_EQ(reply->servers[1].address, "play.yck-network.org:25565");

  auto json = record_to_json(*reply);
  // With sorted keys "servers" would come first; this shows that the record's own order is kept.
  EXPECT_EQ(json.begin().key(), "worlds");
  EXPECT_EQ(json["worlds"][0].dump(),
            R"({"id":"World 10","icon":"","modified":1600000010,"packs":0})");
  EXPECT_EQ(json["servers"][0]["name"], "nyaacat");
}

TEST_F(Recents, WhatCannotBeReadIsLeftEmpty) {
  auto game = *mc::game_dir("Hub");
  test::write_file(game / "servers.dat", "\x1F\x8B\x08 not read");

  // An instance never set up and an id with a parent step get the same reply as an unreadable
  // list: success with both lists empty, not an error.
  for (const char* instance : {"Hub", "Missing", "../Hub"}) {
    SCOPED_TRACE(instance);
    auto reply = recents(instance);
    ASSERT_TRUE(reply);
    EXPECT_EQ(to_compact(record_to_json(*reply)), R"({"worlds":[],"servers":[]})");
  }

  // The bad server list is still there, and it must not hide the worlds.
  make_world(game, 1);
  auto only_worlds = recents("Hub");
  ASSERT_TRUE(only_worlds);
  EXPECT_EQ(only_worlds->worlds.size(), 1u);
  EXPECT_TRUE(only_worlds->servers.empty());
}

TEST_F(Recents, APipeInPlaceOfTheServerListReadsAsNoServers) {
  auto game = *mc::game_dir("Hub");
  make_world(game, 1);
  ASSERT_EQ(::mkfifo((game / "servers.dat").c_str(), 0600), 0);
  // Opening a pipe to read normally blocks until something opens it to write, and nothing here
  // does. The outer result tells whether the call finished in time, the inner one is the answer of
  // recents itself.
  auto reply = test::finishes_within([] { return recents("Hub"); });
  ASSERT_TRUE(reply) << "recents waited for a writer of the pipe";
  ASSERT_TRUE(*reply);
  EXPECT_EQ((*reply)->worlds.size(), 1u);
  EXPECT_TRUE((*reply)->servers.empty());
}

// 32 million empty compounds (32 MB, a few KB once packed: a modpack can
// ship it) built into values would take gigabytes.
TEST_F(Recents, MillionsOfTinyValuesCostNoMemory) {
  constexpr std::int32_t kHalf = 16'000'000;
  auto game = *mc::game_dir("Hub");
  {
    using namespace nbt;
    // A lone zero byte is a whole empty compound, just the end tag, so this string is 16 million
    // list entries. It serves both lists; the second counts two more for the real servers at its
    // front.
    std::string empties(static_cast<std::size_t>(kHalf), '\0');
    test::write_file(
        game / "servers.dat",
        file(compound(member(9, "junk", list(10, kHalf, empties)) +
                      member(9, "servers",
                             list(10, kHalf + 2, server("a.net") + server("b.net", "B") + empties)))));
  }
  // In a child process, running out of memory ends the child and not the test program.
  auto run = test::run_in_child(
      [] { return to_compact(record_to_json(*recents("Hub"))); }, 1ull << 30);
  ASSERT_TRUE(run.finished) << "the read died (out of memory?)";
  // The empty entries have no "ip" and yield no server. The first server was written without a
  // name, so its address stands in for it.
  EXPECT_EQ(run.output, R"({"worlds":[],"servers":[{"name":"a.net","address":"a.net","icon":""},)"
                        R"({"name":"B","address":"b.net","icon":""}]})");
  if (test::kMemoryFiguresHold) {
    EXPECT_LT(run.peak_bytes, 512ull << 20);
  }
}

}  // namespace
}  // namespace cv::recents
