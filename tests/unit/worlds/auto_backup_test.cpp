// Automatic backups before content changes: which worlds are due, how many
// "auto" backups stay, and the size that decides without zipping.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "mc/running_games.hpp"
#include "support/hang_guard.hpp"
#include "world_trees.hpp"
#include "worlds/backups.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

class AutoBackup : public test_trees::WorldsTest {
 protected:
  // An empty stand-in archive: listing and pruning read only names.
  void old_backup(const std::string& world, const std::string& file) {
    test::write_file(backups(world) / file, "");
  }
};

TEST_F(AutoBackup, KeepsTheFiveNewestAutoBackupsAndEveryOtherKind) {
  world("Farm", 1'650'000'000);
  for (int i = 0; i < 5; ++i) old_backup("Farm", std::to_string(100 + i) + "-auto.zip");
  for (auto file : {"50-manual.zip", "51-manual.zip", "52-manual.zip", "53-manual.zip",
                    "54-manual.zip", "55-manual.zip", "60-restore.zip", "99-autosave.zip"})
    old_backup("Farm", file);

  EXPECT_EQ(auto_backup_worlds("Hub"), 1u);
  EXPECT_EQ(backup_files("Farm"),
            (std::vector<std::string>{"1700000000-auto.zip", "104-auto.zip", "103-auto.zip",
                                      "102-auto.zip", "101-auto.zip", "99-autosave.zip",
                                      "60-restore.zip", "55-manual.zip", "54-manual.zip",
                                      "53-manual.zip", "52-manual.zip", "51-manual.zip",
                                      "50-manual.zip"}));
  auto made = test_trees::read_zip(backups("Farm") / "1700000000-auto.zip");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "level.dat");
}

TEST_F(AutoBackup, OnlyWorldsPlayedSinceTheirNewestBackupOfAnyKind) {
  world("Never backed up", 10);
  world("Played since", 201);
  old_backup("Played since", "200-auto.zip");
  world("Same second", 200);
  old_backup("Same second", "200-manual.zip");
  world("Older than a manual one", 150);
  old_backup("Older than a manual one", "100-auto.zip");
  old_backup("Older than a manual one", "150-manual.zip");
  world("Restored later", 150);
  old_backup("Restored later", "160-restore.zip");
  world("Before 1970", -5);
  fs::create_directories(saves() / "No level");
  test::write_file(saves() / "stray.txt", "x");
  world("Played since.restoring", 300);  // a restore killed while unpacking
  // Named while the clock ran two days ahead: not the newest backup.
  const std::string ahead = std::to_string(now + 2 * 86'400);
  world("Ahead once", 1'650'000'000);
  old_backup("Ahead once", "1600000000-auto.zip");
  old_backup("Ahead once", ahead + "-manual.zip");
  world("Only ahead", 1'650'000'000);
  old_backup("Only ahead", ahead + "-auto.zip");
  world("Ahead, not played since", 1'500'000'000);
  old_backup("Ahead, not played since", "1600000000-auto.zip");
  old_backup("Ahead, not played since", ahead + "-manual.zip");

  auto due = worlds_due_for_backup("Hub");
  std::set<std::string> got(due.begin(), due.end());
  EXPECT_EQ(got,
            (std::set<std::string>{"Never backed up", "Played since", "Ahead once", "Only ahead"}));
  EXPECT_EQ(auto_backup_worlds("Hub"), 4u);
  EXPECT_EQ(backup_files("Played since"),
            (std::vector<std::string>{"1700000000-auto.zip", "200-auto.zip"}));
  EXPECT_EQ(backup_files("Same second"), (std::vector<std::string>{"200-manual.zip"}));
  // Just backed up: nothing is due until the world is played again.
  EXPECT_EQ(auto_backup_worlds("Hub"), 0u);
}

// A world saved while the clock ran ahead is later than any backup named
// since: it is backed up once, and later content changes leave it and the
// player's older backups alone until it is played again.
TEST_F(AutoBackup, AWorldSavedWhileTheClockRanAheadIsBackedUpOnceUntilPlayedAgain) {
  const std::int64_t ahead = static_cast<std::int64_t>(now) + 2 * 86'400;
  auto farm = world("Farm", ahead);
  // Made before backups kept a record of "level.dat".
  for (auto file : {"1600000000-auto.zip", "1600000001-auto.zip", "1600000002-auto.zip",
                    "1600000003-auto.zip", "1650000000-manual.zip"})
    old_backup("Farm", file);
  world("By hand", ahead);
  ASSERT_TRUE(zip_world("Hub", "By hand", "manual"));

  EXPECT_EQ(auto_backup_worlds("Hub"), 1u);
  for (int change = 0; change < 4; ++change) {
    now += 3600;
    EXPECT_EQ(auto_backup_worlds("Hub"), 0u) << "content change " << change;
  }
  EXPECT_EQ(backup_files("Farm"),
            (std::vector<std::string>{"1700000000-auto.zip", "1650000000-manual.zip",
                                      "1600000003-auto.zip", "1600000002-auto.zip",
                                      "1600000001-auto.zip", "1600000000-auto.zip"}));
  EXPECT_EQ(backup_files("By hand"), (std::vector<std::string>{"1700000000-manual.zip"}));

  test::write_file(farm / "level.dat", "played");
  test_trees::set_mtime(farm / "level.dat", ahead + 60);
  EXPECT_EQ(worlds_due_for_backup("Hub"), (std::vector<std::string>{"Farm"}));
}

// Each world is backed up, then saved again (or not) with the clock wherever
// it was: a save shows by a difference in "level.dat" from the backup's record.
TEST_F(AutoBackup, AWorldChangedSinceItsBackupIsDueWhicheverWayTheClockWent) {
  struct Save {
    std::string bytes;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
  };
  struct Case {
    std::string world;
    Save first;
    std::optional<Save> then;
    bool due = false;
  };
  const std::int64_t ahead = static_cast<std::int64_t>(now) + 2 * 86'400;
  const Save played{"v1", 1'650'000'000, 500};
  const Case cases[] = {
      {"Not played since", played, std::nullopt, false},
      {"Saved ahead, not played since", {"v1", ahead}, std::nullopt, false},
      {"Played after the clock was set back", played, Save{"v2", 1'600'000'000}, true},
      {"Played after the clock came back", {"v1", ahead}, Save{"v2", 1'650'000'000}, true},
      {"Played within the same second", played, Save{"v2", 1'650'000'000, 900}, true},
      {"Grown, its time kept", played, Save{"v1 and more", 1'650'000'000, 500}, true},
  };
  auto save = [&](const std::string& world, const Save& level) {
    test::write_file(saves() / world / "level.dat", level.bytes);
    test_trees::set_mtime(saves() / world / "level.dat", level.seconds, level.nanoseconds);
  };
  for (const auto& c : cases) save(c.world, c.first);
  ASSERT_EQ(auto_backup_worlds("Hub"), std::size(cases));

  std::set<std::string> expected;
  for (const auto& c : cases) {
    if (c.then) save(c.world, *c.then);
    if (c.due) expected.insert(c.world);
  }
  auto due = worlds_due_for_backup("Hub");
  EXPECT_EQ(std::set<std::string>(due.begin(), due.end()), expected);
  EXPECT_EQ(auto_backup_worlds("Hub"), expected.size());
  EXPECT_EQ(auto_backup_worlds("Hub"), 0u);
}

// The record beside each archive is never listed, and goes when pruning
// deletes its backup.
TEST_F(AutoBackup, APrunedBackupTakesItsRecordWithIt) {
  auto farm = world("Farm");
  std::set<std::string> kept;
  for (int played = 0; played < 7; ++played) {
    test::write_file(farm / "level.dat", std::string(played + 1, 'x'));
    ++now;
    ASSERT_EQ(auto_backup_worlds("Hub"), 1u);
    if (played < 2) continue;
    auto file = std::to_string(now) + "-auto.zip";
    kept.insert(file);
    kept.insert("." + file + ".level");
  }
  EXPECT_EQ(backup_files("Farm").size(), kKeptAutoBackups);
  EXPECT_EQ(test::tree(backups("Farm")), kept);
}

// The backup clock stands at now; backups named later were made while it ran
// ahead, and it has been put right since. The new backup and the ones named
// no later than now are kept before any named in the future.
TEST_F(AutoBackup, TheBackupJustMadeStaysAndThoseNamedInTheFutureRankOldest) {
  const std::uint64_t ahead = now + 86'400;
  struct Case {
    std::string world;
    std::vector<std::uint64_t> autos;  // the "auto" backups before this one
    std::vector<std::uint64_t> kept;   // as listed afterwards
  } cases[] = {
      {"All five named in the future",
       {ahead, ahead + 1, ahead + 2, ahead + 3, ahead + 4},
       {ahead + 4, ahead + 3, ahead + 2, ahead + 1, now}},
      {"Ran ahead, then put back",
       {now - 300, now - 200, now - 100, ahead, ahead + 1},
       {ahead + 1, now, now - 100, now - 200, now - 300}},
  };
  for (const auto& c : cases) {
    world(c.world, static_cast<std::int64_t>(now) - 10);  // played after those named before now
    for (auto seconds : c.autos) old_backup(c.world, std::to_string(seconds) + "-auto.zip");
  }
  ASSERT_EQ(auto_backup_worlds("Hub"), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.world);
    std::vector<std::string> kept;
    for (auto seconds : c.kept) kept.push_back(std::to_string(seconds) + "-auto.zip");
    EXPECT_EQ(backup_files(c.world), kept);
    const std::string made = std::to_string(now) + "-auto.zip";
    EXPECT_TRUE(recorded_level_stamp(backups(c.world), made)) << "the new backup's record";
  }
  EXPECT_EQ(auto_backup_worlds("Hub"), 0u) << "just backed up";
}

// Two content changes pressed together on a played world: the second
// automatic backup leaves the world to the first, which holds it, and
// answers without waiting for its zip; the first makes the one backup, and
// none of the earlier backups is pushed out by a copy.
TEST_F(AutoBackup, TwoAtOnceOnOneWorldMakeOneBackup) {
  auto farm = world("Farm");
  for (int played = 0; played < 5; ++played) {
    test::write_file(farm / "level.dat", std::string(played + 1, 'x'));
    ++now;
    ASSERT_EQ(auto_backup_worlds("Hub"), 1u);
  }
  auto before = backup_files("Farm");
  test::write_file(farm / "level.dat", "played since");
  ++now;

  // The first one's zip, on the blocking pool, is the first to read the clock.
  stop_any_thread = true;
  gate_clock();
  std::uint32_t first = 0;
  std::thread one([&] { first = auto_backup_worlds("Hub"); });
  wait_at_clock();
  auto second = std::async(std::launch::async, [] { return auto_backup_worlds("Hub"); });
  const bool answered = second.wait_for(test::kHangLimit) == std::future_status::ready;
  EXPECT_EQ(backup_files("Farm"), before) << "made beside the first";
  let_go();
  one.join();
  ASSERT_TRUE(answered) << "the second waited for the first";

  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second.get(), 0u);
  EXPECT_EQ(backup_files("Farm"),
            (std::vector<std::string>{std::to_string(now) + "-auto.zip", before[0], before[1],
                                      before[2], before[3]}));
}

TEST_F(AutoBackup, AWorldOverThreeGibibytesIsSkippedWithoutZippingIt) {
  auto sparse = [](const fs::path& file, std::uint64_t size) {
    test::write_file(file, "");
    fs::resize_file(file, size);
  };
  auto exact = world("Exactly three");
  sparse(exact / "region" / "r.0.0.mca", kMaxAutoBackupBytes);
  auto over = world("One byte over");
  sparse(over / "region" / "r.0.0.mca", kMaxAutoBackupBytes);
  test::write_file(over / "level.dat", "x");
  test_trees::set_mtime(over / "level.dat", 1'600'000'000);
  // A link is not counted, however large its target, and a link up does not loop.
  auto linked = world("Linked");
  sparse(env.root() / "huge.bin", 8ull << 30);
  fs::create_symlink(env.root() / "huge.bin", linked / "huge.bin");
  fs::create_directory_symlink("..", linked / "up");

  EXPECT_EQ(folder_size(exact), kMaxAutoBackupBytes);
  EXPECT_EQ(folder_size(over), kMaxAutoBackupBytes + 1);
  EXPECT_EQ(folder_size(linked), 0u);
  EXPECT_EQ(folder_size(saves() / "Missing"), 0u);
  auto due = worlds_due_for_backup("Hub");
  std::set<std::string> got(due.begin(), due.end());
  EXPECT_EQ(got, (std::set<std::string>{"Exactly three", "Linked"}));
}

TEST_F(AutoBackup, NothingWhileTheGameRunsOrForAnUnknownInstance) {
  world("Farm");
  mc::add_running_game({"Hub", 42});
  EXPECT_EQ(auto_backup_worlds("Hub"), 0u);
  mc::remove_running_game("Hub");
  EXPECT_EQ(auto_backup_worlds("../Hub"), 0u);
  EXPECT_EQ(auto_backup_worlds("Nobody"), 0u);
  EXPECT_FALSE(fs::exists(*instance_dir("Hub") / "backups"));
  EXPECT_EQ(auto_backup_worlds("Hub"), 1u);
}

// The end runs in a child process of its own: it is once per process.
class AutoBackupDeathTest : public AutoBackup {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AutoBackup::SetUp();
  }
};

// The runtime stops while the first of two due worlds is being backed up:
// that one is finished, and the next is not begun during the shutdown.
TEST_F(AutoBackupDeathTest, AStopDuringABackupZipsNoFurtherWorld) {
  EXPECT_EXIT(
      {
        world("Farm");
        world("Mine");
        stop_any_thread = true;
        gate_clock();
        std::uint32_t made = 0;
        std::thread backing_up([&] { made = auto_backup_worlds("Hub"); });
        if (!at_clock.wait_reached()) std::_Exit(2);
        std::thread stop([] { (void)stop_runtime(std::chrono::seconds(60)); });
        while (!stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        let_go();
        backing_up.join();
        stop.join();
        const std::size_t zipped = backup_files("Farm").size() + backup_files("Mine").size();
        std::_Exit(made == 1 && zipped == 1 ? 0 : 10 + static_cast<int>(zipped));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cv::worlds
