// Restoring a world from a backup: what is unpacked and skipped, and that no
// failure loses or half-replaces the world.
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/state_files.hpp"
#include "fakes/zip_maker.hpp"
#include "mc/running_games.hpp"
#include "support/fuse_mount.hpp"
#include "support/hang_guard.hpp"
#include "world_trees.hpp"
#include "worlds/commands.hpp"
#include "worlds/restore.hpp"
#include "worlds/world_lock.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

class Restore : public test_trees::WorldsTest {
 protected:
  void TearDown() override {
    if (exchange_refused) set_move_calls(std::move(*exchange_refused));
    WorldsTest::TearDown();
  }

  // The exchange step answers error; the other moves are the system's.
  void refuse_exchange(int error) {
    auto previous = set_move_calls({
        .rename2 =
            [error](const char* from, const char* to, unsigned flags) {
              if (flags & RENAME_EXCHANGE) return error;
              return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) == 0 ? 0 : errno;
            },
        .link = [](const char* from, const char* to) { return ::link(from, to) == 0 ? 0 : errno; },
    });
    if (!exchange_refused) exchange_refused = std::move(previous);
  }
  std::optional<MoveCalls> exchange_refused;

  // "Farm" with one region, backed up by hand.
  Result<BackupEntry> backed_up_farm() {
    auto dir = world("Farm");
    test::write_file(dir / "region" / "r.0.0.mca", "as backed up");
    return backup_world("Hub", "Farm");
  }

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

// The "restore" backup is the world's newest: the world it left as it was,
// saved while the clock ran ahead, is not backed up again before an update.
TEST_F(Restore, AWorldLeftAsItWasIsNotDueAfterItsRestoreBackup) {
  world("Farm", static_cast<std::int64_t>(now) + 2 * 86'400);
  auto archive = backups("Farm") / "100-manual.zip";
  fs::create_directories(archive.parent_path());
  test::write_zip(archive, {{"level.dat", "old level"},
                            {"region/r.1.0.mca", std::string(4000, 'x') + "tail of the archive"}});
  test::damage_zip_entry(archive, "region/r.1.0.mca");

  ASSERT_FALSE(restore_backup("Hub", "Farm", "100-manual.zip"));
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"restore", "manual"}));
  EXPECT_EQ(worlds_due_for_backup("Hub"), std::vector<std::string>{});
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
  // Empty, as a kill before its restore noted it leaves it: nothing is lost.
  fs::create_directories(saves() / "Farm.restoring");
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

// Two commands at once on one world of a few thousand files. The world lost
// its "level.dat" since the backup began, so the restore makes no backup of
// its own first and, were it let in, would swap the folder out from under the
// backup at once.
TEST_F(Restore, ARestoreWhileTheWorldIsBackedUpIsRefusedAndTheBackupIsWhole) {
  auto dir = world("Farm");
  std::set<std::string> files;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "region" + std::to_string(i / 100) + "/c." + std::to_string(i) + ".dat";
    test::write_file(dir / name, "chunk " + std::to_string(i));
    files.insert(name);
  }
  fs::create_directories(backups("Farm"));
  test::write_zip(backups("Farm") / "100-manual.zip", {{"level.dat", "old level"}});

  gate_clock();
  Result<BackupEntry> made;
  std::atomic<bool> backed_up{false};
  std::thread backup([&] {
    test_trees::stopped_at_clock = true;
    made = backup_world("Hub", "Farm");
    backed_up = true;
  });
  wait_at_clock();
  fs::remove(dir / "level.dat");
  let_go();
  auto writing = [&] {
    for (const auto& name : test::tree(backups("Farm")))
      if (name.ends_with(".part")) return true;
    return false;
  };
  while (!writing() && !backed_up) std::this_thread::yield();
  auto restored = restore_backup("Hub", "Farm", "100-manual.zip");
  backup.join();

  EXPECT_FALSE(restored) << "restored while the backup ran";
  if (!restored) {
    EXPECT_EQ(restored.error().message, kBeingBackedUp);
  }
  ASSERT_TRUE(made) << made.error().message;
  std::set<std::string> zipped;
  for (const auto& e : test_trees::read_zip(backups("Farm") / made->file))
    if (!e.name.ends_with('/')) zipped.insert(e.name);
  EXPECT_EQ(zipped.size(), files.size());
  EXPECT_EQ(zipped, files);
  EXPECT_TRUE(fs::exists(dir / "region0" / "c.0.dat"));
}

// While a restore holds the world (stopped as its "restore" backup begins),
// every other job on it is turned away (a second restore already by the
// instance's busy mark); a job on another world is not.
TEST_F(Restore, ABackupOrRestoreWhileTheWorldIsRestoredIsRefused) {
  auto dir = saves() / "Farm";
  auto made = backed_up_farm();
  ASSERT_TRUE(made) << made.error().message;
  test::write_file(dir / "level.dat", "played since its backup");
  world("Other");
  ++now;

  gate_clock();
  Result<> restored;
  std::thread restore([&] {
    test_trees::stopped_at_clock = true;
    restored = restore_backup("Hub", "Farm", made->file);
  });
  wait_at_clock();
  auto backup = backup_world("Hub", "Farm");
  auto second = restore_backup("Hub", "Farm", made->file);
  auto due = worlds_due_for_backup("Hub");
  auto automatic = auto_backup_worlds("Hub");
  auto other = backup_world("Hub", "Other");
  let_go();
  restore.join();

  ASSERT_FALSE(backup) << "backed up while restoring";
  EXPECT_EQ(backup.error().message, kBeingRestored);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "This instance is already getting ready.");
  EXPECT_EQ(std::set<std::string>(due.begin(), due.end()),
            (std::set<std::string>{"Farm", "Other"}));
  EXPECT_EQ(automatic, 1u) << "only Other is backed up";
  EXPECT_TRUE(other) << other.error().message;
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(kinds("Farm"), (std::vector<std::string>{"restore", "manual"}));
  // Held no longer.
  EXPECT_TRUE(backup_world("Hub", "Farm"));
}

// Where the file system has no exchange step (FUSE, NFS, CIFS, eCryptfs
// answer EINVAL) the old world waits under a name of this restore's own;
// a world an earlier, killed restore left aside is the player's and stays.
TEST_F(Restore, WithoutTheExchangeStepNoOtherFolderIsTouched) {
  auto dir = saves() / "Farm";
  auto made = backed_up_farm();
  ASSERT_TRUE(made) << made.error().message;
  auto as_made = contents(dir);
  auto left = saves() / "Farm.replaced";
  test::write_file(left / "level.dat", "left by a killed restore");
  test::write_file(left / "region" / "r.0.0.mca", "the only copy");
  auto as_left = contents(left);
  // The world and the folder left aside, nothing else.
  auto tree_with = [&] {
    std::set<std::string> out;
    for (const auto& name : test::tree(dir)) out.insert("Farm/" + name);
    out.insert("Farm/");
    for (const auto& name : test::tree(left)) out.insert("Farm.replaced/" + name);
    out.insert("Farm.replaced/");
    return out;
  };
  struct Case {
    int error;
    std::string failure;  // empty: restored
  } cases[] = {
      {EINVAL, ""},
      {ENOSYS, ""},
      {EBUSY, "Couldn't replace the world (is it open somewhere?): Device or resource busy (os "
              "error 16)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    refuse_exchange(c.error);
    test::write_file(dir / "region" / "r.0.0.mca", "played since");
    // As a kill between a put-back and its unmarking leaves it.
    test::write_file(dir / std::string(kSetAsideMark), "");
    auto before = contents(dir);
    ++now;
    auto bounded = test::finishes_within([file = made->file] {
      return restore_backup("Hub", "Farm", file);
    });
    ASSERT_TRUE(bounded) << "the restore never answered";
    auto& restored = *bounded;
    if (c.failure.empty()) {
      ASSERT_TRUE(restored) << restored.error().message;
      EXPECT_EQ(contents(dir), as_made);
    } else {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error().message, c.failure);
      EXPECT_EQ(contents(dir), before);
    }
    EXPECT_EQ(contents(left), as_left);
    EXPECT_EQ(test::tree(saves()), tree_with()) << "no other folder beside the world";
  }
  EXPECT_TRUE(trashed.empty());
}

// A restore killed on such a file system, once the old world is aside or as
// the new one takes its name: what it left is what the start's sweep reads.
// The old world goes back under its name, not a folder beside it that no
// restore set aside.
TEST_F(Restore, AKillBetweenTheTwoMovesLeavesTheOldWorldForTheStart) {
  auto dir = saves() / "Farm";
  auto made = backed_up_farm();
  ASSERT_TRUE(made) << made.error().message;
  test::write_file(saves() / "Farm.replaced" / "level.dat", "the player's own");
  const struct {
    const char* when;
    bool as_the_new_one_moves_in;
  } kills[] = {{"once the old world is aside", false}, {"as the new one moves in", true}};
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.when);
    test::write_file(dir / "region" / "r.0.0.mca", "played since");
    auto as_played = contents(dir);
    ++now;
    pid_t child = ::fork();
    if (child == 0) {
      set_move_calls({
          .rename2 =
              [&](const char* from, const char* to, unsigned flags) {
                if (flags & RENAME_EXCHANGE) return EINVAL;
                const bool moving_in =
                    fs::path(to) == dir && std::string_view(from).ends_with(".restoring");
                if (moving_in && kill.as_the_new_one_moves_in) ::_exit(9);
                int answer = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) == 0 ? 0 : errno;
                if (fs::path(from) == dir && answer == 0 && !kill.as_the_new_one_moves_in)
                  ::_exit(9);
                return answer;
              },
          .link = [](const char* from, const char* to) {
            return ::link(from, to) == 0 ? 0 : errno;
          },
      });
      (void)restore_backup("Hub", "Farm", made->file);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the restore never got there";
    ASSERT_TRUE(fs::exists(saves() / std::string(kSetAsideMark)));

    sweep_unfinished_restores(saves());
    EXPECT_EQ(contents(dir), as_played);
    EXPECT_EQ(test::read_file(saves() / "Farm.replaced" / "level.dat"), "the player's own");
    EXPECT_EQ(test::tree(saves()),
              (std::set<std::string>{"Farm/", "Farm/level.dat", "Farm/region/",
                                     "Farm/region/r.0.0.mca", "Farm.replaced/",
                                     "Farm.replaced/level.dat"}));
  }
  EXPECT_TRUE(trashed.empty());
}

// The start acts only on what a restore of this launcher noted: a note from
// elsewhere (an older build's shape, or a forged one) names no folder whose
// identity it holds, and a ".restoring" folder no note names is a world of
// the player's. Whatever holds the note's name but a regular file stays, and
// a restore goes on beside it.
TEST_F(Restore, TheStartActsOnlyOnWhatARestoreNoted) {
  const std::string mark(kSetAsideMark);
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // under saves: "" ends a folder
    std::string note;                          // the note's bytes; empty: a folder there
  } cases[] = {
      {"a forged note naming the player's Farm and Farm.replaced",
       {{"Farm/level.dat", "farm"}, {"Farm.replaced/level.dat", "the player's own"}},
       R"({"world":"Farm","aside":"Farm.replaced","backed_up":true})"},
      {"a forged note naming only Lone.replaced",
       {{"Lone.replaced/level.dat", "lone"}},
       R"({"world":"Lone","aside":"Lone.replaced","backed_up":false})"},
      {"a note of today's shape whose identities are not the folders'",
       {{"Farm/level.dat", "farm"}, {"Farm.replaced/level.dat", "the player's own"},
        {"Farm.restoring/level.dat", "imported"}},
       R"({"restores":[{"world":"Farm","aside":"Farm.replaced","backed_up":true,"token":"x",)"
       R"("world_device":1,"world_inode":2,"unpacked_device":1,"unpacked_inode":3}]})"},
      {"a world named like a restore's folder, no note",
       {{"Farm/level.dat", "farm"}, {"Farm.restoring/level.dat", "imported"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(saves());
    for (const auto& [path, bytes] : c.files) test::write_file(saves() / path, bytes);
    if (c.note.empty())
      fs::create_directories(saves() / mark / "inside");
    else
      test::write_file(saves() / mark, c.note);
    auto before = test::tree(saves());
    before.erase(mark);

    sweep_unfinished_restores(saves());
    auto after = test::tree(saves());
    EXPECT_EQ(after, before) << "every world and file stays as it was";
    for (const auto& [path, bytes] : c.files) EXPECT_EQ(test::read_file(saves() / path), bytes);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(fs::is_directory(saves() / mark), c.note.empty());
  }

  // A restore beside the folder at the note's name, on a disk without the
  // exchange, and beside the world named like its own folder.
  refuse_exchange(EINVAL);
  test::write_file(saves() / "Farm" / "region" / "r.0.0.mca", "as backed up");
  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made) << made.error().message;
  test::write_file(saves() / "Farm" / "region" / "r.0.0.mca", "played since");
  fs::remove_all(saves() / "Farm.restoring");
  ++now;
  auto restored = restore_backup("Hub", "Farm", made->file);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(test::read_file(saves() / "Farm" / "region" / "r.0.0.mca"), "as backed up");
  EXPECT_TRUE(fs::is_directory(saves() / mark / "inside"));

  // One of the player's under the restore's own name is neither deleted nor
  // unpacked into: the restore says what is in its way.
  test::write_file(saves() / "Farm.restoring" / "level.dat", "imported");
  ++now;
  restored = restore_backup("Hub", "Farm", made->file);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message,
            "Couldn't restore the world: \"Farm.restoring\" in the saves folder is in the way. "
            "Move it somewhere else and try again.");
  EXPECT_EQ(test::read_file(saves() / "Farm.restoring" / "level.dat"), "imported");
}

// The mark is ours: a backup leaves the one at the top of the world out, and
// an archive that holds one (made by an older build) puts none back.
TEST_F(Restore, TheSetAsideMarkIsNeitherBackedUpNorRestored) {
  const std::string mark(kSetAsideMark);
  auto dir = world("Farm");
  test::write_file(dir / mark, "");
  test::write_file(dir / "region" / mark, "the player's, below the top");
  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made) << made.error().message;
  auto zipped = test_trees::names(test_trees::read_zip(backups("Farm") / made->file));
  EXPECT_EQ(std::set<std::string>(zipped.begin(), zipped.end()),
            (std::set<std::string>{"level.dat", "region/", "region/" + mark}));

  test::write_zip(backups("Farm") / "100-manual.zip",
                  {{"level.dat", "old level"},
                   {mark, ""},
                   {"region/../" + mark, ""},
                   {mark + "/inside.dat", "inside"},
                   {"region/" + mark, "below the top"}});
  ++now;
  ASSERT_TRUE(restore_backup("Hub", "Farm", "100-manual.zip"));
  EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"level.dat", "old level"},
                                                               {"region/", ""},
                                                               {"region/" + mark, "below the top"}}));
}

// The world is as the backup it came from holds it: no automatic backup
// copies it again until it is played.
TEST_F(Restore, AWorldJustRestoredIsNotDueUntilPlayedAgain) {
  auto dir = saves() / "Farm";
  auto made = backed_up_farm();
  ASSERT_TRUE(made) << made.error().message;
  test::write_file(dir / "level.dat", "played since");
  ++now;
  ASSERT_TRUE(restore_backup("Hub", "Farm", made->file));
  EXPECT_EQ(worlds_due_for_backup("Hub"), std::vector<std::string>{});
  EXPECT_EQ(auto_backup_worlds("Hub"), 0u);

  test::write_file(dir / "level.dat", "played after the restore");
  EXPECT_EQ(worlds_due_for_backup("Hub"), std::vector<std::string>{"Farm"});
}

// Restores on a real FUSE disk (bindfs answers EINVAL to the exchange, as
// ntfs-3g, NFS and CIFS do), each killed at one step of its road: a world
// folder, a world named like an aside name, and a link to a world kept
// elsewhere. After the start's sweep each world is under its own name, as it
// was played until the new one moved in and as restored after, and nothing
// else is left beside it; nothing was ever written into a link's folder.
class RestoreOnFuse : public Restore {
 protected:
  void SetUp() override {
    ASSERT_TRUE(disk.mounted()) << "could not mount: " << disk.why();
    Restore::SetUp();
  }
  test::FuseMount disk{env.data()};
};

TEST_F(RestoreOnFuse, AKillAtAnyStepLeavesEachWorldUnderItsOwnName) {
  const fs::path elsewhere = env.root() / "other-drive" / "Big";
  enum class At { before_aside, aside, moved_in, renamed, linked_aside, linked_out };
  const struct {
    At at;
    const char* when;
  } kills[] = {{At::before_aside, "once noted, before the old world moves aside"},
               {At::aside, "once the old world is aside"},
               {At::moved_in, "once the new one has the name"},
               {At::renamed, "once the old one has the restore's name"},
               // A link moves by link then unlink on such a disk.
               {At::linked_aside, "between the link and the unlink that move the link aside"},
               {At::linked_out, "between the link and the unlink that give the link the "
                                "restore's name"}};
  // Else this would test nothing a disk with the exchange does not.
  test::write_file(saves() / "a", "");
  fs::create_directories(saves() / "b");
  ASSERT_EQ(::renameat2(AT_FDCWD, (saves() / "a").c_str(), AT_FDCWD, (saves() / "b").c_str(),
                        RENAME_EXCHANGE) == 0 ? 0 : errno,
            EINVAL);
  for (const std::string name : {"Farm", "Old.replaced", "Linked"}) {
    for (const auto& kill : kills) {
      const bool by_link = kill.at == At::linked_aside || kill.at == At::linked_out;
      if (by_link && name != "Linked") continue;  // folders never move by link
      SCOPED_TRACE(name + ", killed " + kill.when);
      fs::remove_all(saves());
      fs::remove_all(elsewhere);
      fs::remove_all(backups(name));
      fs::create_directories(saves());
      const fs::path dir = saves() / name;
      const bool linked = name == "Linked";
      const fs::path played = linked ? elsewhere : dir;
      test::write_file(played / "level.dat", "level");
      test::write_file(played / "region" / "r.0.0.mca", "as backed up");
      if (linked) fs::create_directory_symlink(elsewhere, dir);
      ++now;
      auto made = backup_world("Hub", name);
      ASSERT_TRUE(made) << made.error().message;
      test::write_file(played / "region" / "r.0.0.mca", "played since");
      const auto as_played = contents(played);
      ++now;

      pid_t child = ::fork();
      if (child == 0) {
        const std::string world = dir.string();
        set_move_calls({
            .rename2 =
                [&](const char* from, const char* to, unsigned flags) {
                  const std::string_view f = from, t = to;
                  const bool aside = f == world && t.starts_with(world + ".replaced");
                  const bool in = t == world && f.ends_with(".restoring");
                  const bool out = f.starts_with(world + ".replaced") && t.ends_with(".restoring");
                  if ((flags & RENAME_NOREPLACE) &&
                      ((aside && kill.at == At::before_aside) || (aside && kill.at == At::aside) ||
                       (in && kill.at == At::moved_in) || (out && kill.at == At::renamed))) {
                    if (kill.at != At::before_aside) (void)!::rename(from, to);
                    ::_exit(9);
                  }
                  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) == 0 ? 0 : errno;
                },
            .link = [&](const char* from, const char* to) {
              const std::string_view f = from, t = to;
              int answer = ::link(from, to) == 0 ? 0 : errno;
              const bool aside = f == world && t.starts_with(world + ".replaced");
              const bool out = f.starts_with(world + ".replaced") && t.ends_with(".restoring");
              if (answer == 0 && ((aside && kill.at == At::linked_aside) ||
                                  (out && kill.at == At::linked_out)))
                ::_exit(9);
              return answer;
            },
        });
        (void)restore_backup("Hub", name, made->file);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the restore never got there";
      if (linked) {
        EXPECT_EQ(contents(elsewhere), as_played) << "written into the link's folder";
      }

      sweep_unfinished_restores(saves());
      const bool restored =
          kill.at == At::moved_in || kill.at == At::renamed || kill.at == At::linked_out;
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(saves())) left.insert(entry.path().filename());
      EXPECT_EQ(left, std::set<std::string>{name}) << "nothing beside the world";
      EXPECT_EQ(fs::is_symlink(dir), linked && !restored);
      EXPECT_EQ(test::read_file(dir / "region" / "r.0.0.mca"),
                restored ? "as backed up" : "played since");
      if (linked) {
        EXPECT_EQ(contents(elsewhere), as_played) << "the linked folder changed";
      }
      EXPECT_EQ(kinds(name), (std::vector<std::string>{"restore", "manual"}));
      // The old world the start gave up went to the Trash, never deleted outright.
      EXPECT_EQ(trashed.size(), restored ? 1u : 0u);
      trashed.clear();
    }
  }
}

}  // namespace
}  // namespace cv::worlds
