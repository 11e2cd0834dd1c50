// Restoring a world from a backup: what is unpacked and skipped, and that no
// failure loses or half-replaces the world.
#include <gtest/gtest.h>

#include <map>

#include "fakes/zip_maker.hpp"
#include "mc/running_games.hpp"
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
