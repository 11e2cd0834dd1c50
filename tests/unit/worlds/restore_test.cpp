// Restoring a world from a backup: what is unpacked and skipped, and that no
// failure loses or half-replaces the world.
#include <gtest/gtest.h>

#include <map>

#include "fakes/zip_maker.hpp"
#include "mc/running_games.hpp"
#include "support/hang_guard.hpp"
#include "world_trees.hpp"
#include "worlds/commands.hpp"
#include "worlds/restore.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

class Restore : public test_trees::WorldsTest {
 protected:
  // The world's files and their contents.
  std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& name : test::tree(dir))
      out[name] = name.ends_with('/') ? "" : test::read_file(dir / name);
    return out;
  }
  std::vector<std::string> kinds(const std::string& world) {
    std::vector<std::string> out;
    auto listed = list_world_backups("Hub", world);
    if (listed)
      for (const auto& b : *listed) out.push_back(b.kind);
    return out;
  }
};

TEST_F(Restore, PutsTheBackupBackAfterBackingUpTheWorldAsItIs) {
  auto dir = world("Farm");
  test::write_file(dir / "region" / "r.0.0.mca", "first");
  test::write_file(dir / "data" / "raids.dat", "raids");
  auto first = backup_world("Hub", "Farm");
  ASSERT_TRUE(first);
  auto as_first = contents(dir);

  test::write_file(dir / "region" / "r.0.0.mca", "second");
  test::write_file(dir / "region" / "r.1.0.mca", "new region");
  fs::remove_all(dir / "data");
  auto as_second = contents(dir);

  ++now;
  ASSERT_TRUE(restore_backup("Hub", "Farm", first->file));
  EXPECT_EQ(contents(dir), as_first);
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"restore", "manual"}));
  EXPECT_FALSE(fs::exists(saves() / "Farm.restoring"));
  EXPECT_TRUE(trashed.empty());

  // The "restore" backup undoes the restore, backing up once more first.
  auto undo = (*list_world_backups("Hub", "Farm"))[0].file;
  ++now;
  ASSERT_TRUE(restore_backup("Hub", "Farm", undo));
  EXPECT_EQ(contents(dir), as_second);
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"restore", "restore", "manual"}));
}

TEST_F(Restore, HostileEntriesAreSkippedAndTheRestRestored) {
  auto archive = backups("Farm") / "100-manual.zip";
  fs::create_directories(archive.parent_path());
  test::write_zip(archive, {{"level.dat", "level"},
                            {"region/", ""},
                            {"region/r.0.0.mca", "region"},
                            {std::string("nul\0name.dat", 12), "nul"},
                            {"/abs.dat", "absolute"},
                            {"\\back.dat", "backslash root"},
                            {"C:x.dat", "drive"},
                            {"..\\..\\up.dat", "up"},
                            {"a/../../up2.dat", "up"},
                            {"a/../b.dat", "inside"},
                            {"dir\\inner.dat", "backslash folders"}});
  ASSERT_TRUE(restore_backup("Hub", "Farm", "100-manual.zip"));
  EXPECT_EQ(contents(saves() / "Farm"),
            (std::map<std::string, std::string>{{"level.dat", "level"},
                                                {"region/", ""},
                                                {"region/r.0.0.mca", "region"},
                                                {"b.dat", "inside"},
                                                {"dir/", ""},
                                                {"dir/inner.dat", "backslash folders"}}));
  // Nothing landed beside the world or above it; a gone world has no "restore" backup.
  EXPECT_EQ(test::tree(saves()), (std::set<std::string>{"Farm/", "Farm/level.dat", "Farm/region/",
                                                         "Farm/region/r.0.0.mca", "Farm/b.dat",
                                                         "Farm/dir/", "Farm/dir/inner.dat"}));
  EXPECT_FALSE(fs::exists(*mc::game_dir("Hub") / "up.dat"));
  EXPECT_FALSE(fs::exists(*mc::game_dir("Hub") / "up2.dat"));
  EXPECT_FALSE(fs::exists("/abs.dat"));
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"manual"}));
}

TEST_F(Restore, ADamagedArchiveLeavesTheWorldAsItWas) {
  auto dir = world("Farm");
  test::write_file(dir / "region" / "r.0.0.mca", "current");
  auto before = contents(dir);
  auto archive = backups("Farm") / "100-manual.zip";
  fs::create_directories(archive.parent_path());
  test::write_zip(archive, {{"level.dat", "old level"},
                            {"region/r.0.0.mca", "old region"},
                            {"region/r.1.0.mca", std::string(4000, 'x') + "tail of the archive"}});
  test::damage_zip_entry(archive, "region/r.1.0.mca");

  auto restored = restore_backup("Hub", "Farm", "100-manual.zip");
  ASSERT_FALSE(restored);
  EXPECT_FALSE(restored.error().message.empty());
  EXPECT_EQ(contents(dir), before);
  EXPECT_FALSE(fs::exists(saves() / "Farm.restoring"));
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"restore", "manual"}));
}

// A deflate stream may give more than its headers state, its CRC-32 true to
// all of it, and a bomb may state its size honestly: neither reaches the disk.
TEST_F(Restore, LyingAndBombArchivesLeaveTheWorldAndTheDiskAlone) {
  auto dir = world("Farm");
  test::write_file(dir / "region" / "r.0.0.mca", "current");
  auto before = contents(dir);
  const std::string zeros(64 << 20, '\0');
  struct Case {
    const char* what;
    std::uint32_t stated;  // of "region/r.1.0.mca" when set
    std::string error;
    std::vector<std::string> kinds;  // the world's backups afterwards
  } cases[] = {
      {"more than it states", 100,
       "The backup is damaged: an entry doesn't unpack to the size it states.",
       {"restore", "manual"}},
      // Refused before the "restore" backup: nothing at all is written.
      {"an honest bomb", 0,
       "The backup was refused: it would unpack to more than 100 times its size.",
       {"restore", "manual", "manual"}},
  };
  fs::create_directories(backups("Farm"));
  int n = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = std::to_string(n++) + "-manual.zip";
    test::write_zip(backups("Farm") / file,
                    {{"level.dat", "old level"}, {"region/r.1.0.mca", zeros}});
    if (c.stated)
      test::understate_zip_entry_size(backups("Farm") / file, "region/r.1.0.mca", c.stated);
    ++now;
    auto written = test::bytes_written_by_process();
    auto restored = restore_backup("Hub", "Farm", file);
    written = test::bytes_written_by_process() - written;
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message, c.error);
    EXPECT_LT(written, 1u << 20);
    EXPECT_EQ(contents(dir), before);
    EXPECT_FALSE(fs::exists(saves() / "Farm.restoring"));
    EXPECT_EQ(kinds("Farm"), c.kinds);
  }
}

TEST_F(Restore, AGoneWorldComesBackAndAFolderWithoutLevelGoesToTheTrash) {
  auto dir = world("Farm");
  test::write_file(dir / "region" / "r.0.0.mca", "region");
  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made);
  auto as_made = contents(dir);

  fs::remove_all(dir);
  ASSERT_TRUE(restore_backup("Hub", "Farm", made->file));
  EXPECT_EQ(contents(dir), as_made);
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"manual"}));

  // A folder without "level.dat" was never backed up: it is not deleted for good.
  fs::remove(dir / "level.dat");
  test::write_file(dir / "notes.txt", "the player's notes");
  fs::create_directories(saves() / "Farm.restoring" / "stale");
  ASSERT_TRUE(restore_backup("Hub", "Farm", made->file));
  EXPECT_EQ(contents(dir), as_made);
  EXPECT_EQ(trashed, (std::vector<fs::path>{saves() / "Farm.restoring"}));
  EXPECT_FALSE(fs::exists(saves() / "Farm.restoring"));
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"manual"}));
}

TEST_F(Restore, RefusalsComeBeforeAnythingChanges) {
  auto dir = world("Farm");
  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made);
  test::write_file(backups("Farm") / "200-manual.zip", "not a zip");
  auto before = contents(dir);
  struct Case {
    std::string world, file, error;
  } cases[] = {
      {"Farm", "300-manual.zip", "That backup isn't there any more."},
      {"Farm", "../300-manual.zip", "Refused the file name ../300-manual.zip."},
      {"../Farm", made->file, "Refused the file name ../Farm."},
      {"Farm", "200-manual.zip", "Not a zip archive"},
  };
  for (const auto& c : cases) {
    auto restored = restore_backup("Hub", c.world, c.file);
    ASSERT_FALSE(restored) << c.file;
    EXPECT_EQ(restored.error().message, c.error);
  }
  mc::add_running_game({"Hub", 42});
  EXPECT_EQ(restore_backup("Hub", "Farm", made->file).error().message,
            "Close Minecraft before restoring a world.");
  mc::remove_running_game("Hub");
  EXPECT_EQ(contents(dir), before);
  EXPECT_EQ(backup_files("Farm"), (std::vector<std::string>{made->file, "200-manual.zip"}));

  // A FIFO under a backup's name is no backup, and nothing waits on it.
  ASSERT_EQ(::mkfifo((backups("Farm") / "400-manual.zip").c_str(), 0600), 0);
  auto fifo = test::finishes_within([] { return restore_backup("Hub", "Farm", "400-manual.zip"); });
  ASSERT_TRUE(fifo) << "the restore waited on the FIFO";
  ASSERT_FALSE(*fifo);
  EXPECT_EQ(fifo->error().message, "That backup isn't there any more.");
  EXPECT_EQ(contents(dir), before);
}

TEST_F(Restore, AFailedRestoreBackupStopsTheRestore) {
  auto dir = world("Farm");
  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made);
  test::write_file(dir / "region" / "r.0.0.mca", test_trees::noise(1 << 20));
  auto before = contents(dir);
  {
    test_trees::FileSizeLimit limit(256 * 1024);
    auto restored = restore_backup("Hub", "Farm", made->file);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().message.starts_with("Couldn't back up Farm: "))
        << restored.error().message;
  }
  EXPECT_EQ(contents(dir), before);
  EXPECT_FALSE(fs::exists(saves() / "Farm.restoring"));
  EXPECT_EQ(backup_files("Farm"), (std::vector<std::string>{made->file}));
}

}  // namespace
}  // namespace cv::worlds
