// World backups: the archive a stranger's unzip reads back, the names taken,
// the listing's reading of names, and what a failed write leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "base/paths.hpp"
#include "world_trees.hpp"
#include "worlds/backups.hpp"
#include "worlds/commands.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;
using test_trees::names;
using test_trees::read_zip;

// The tests back up small worlds on disk, then open the resulting archives and folders to check
// what a backup contains, how it is named and what stays behind after a failure. A backup reads
// the world's folder, writes a zip named by second and kind, and puts a hidden record of
// "level.dat" beside it. Listing and deleting then work from those file names. The clock stands at
// 1700000000 unless a test moves it, so names can be written out in full. Several tests compare
// the whole backup folder, which also catches leftovers that the listing would hide.
class Backups : public test_trees::WorldsTest {};

TEST_F(Backups, ArchiveHoldsFoldersThenFilesUndatedWithoutLocksLinksOrFifos) {
  auto dir = world("Farm");
  const std::string region(200'000, 'r');
  test::write_file(dir / "region" / "r.0.0.mca", region);
  test::write_file(dir / "region" / "deeper" / "c.dat", "chunk");
  test::write_file(dir / "icon.png", "\x89PNG-icon");
  test::write_file(dir / "session.lock", "lock");
  // Only the lock at the top of the world is left out. A file of the same name deeper down is kept
  // as ordinary data.
  test::write_file(dir / "data" / "session.lock", "nested lock");
  test::write_file(env.root() / "outside.txt", "outside");
  // The three links lead to a file outside, up to the world's own folder and to a folder outside.
  // Following the second would loop, and following the others would pack files that aren't part of
  // the world.
  fs::create_symlink(env.root() / "outside.txt", dir / "link-out.txt");
  fs::create_directory_symlink("..", dir / "region" / "link-up");
  fs::create_directory_symlink(env.root(), dir / "link-out-dir");
  // Opening a pipe for reading blocks until something writes to it, so a backup that treated it as
  // a file could hang here.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->file, "1700000000-manual.zip");
  EXPECT_EQ(made->created, now);
  EXPECT_EQ(made->kind, "manual");
  EXPECT_EQ(made->size, fs::file_size(backups("Farm") / made->file));
  EXPECT_EQ(to_compact(backup_entry_to_json(*made)),
            R"({"file":"1700000000-manual.zip","created":1700000000,"size":)" +
                std::to_string(made->size) + R"(,"kind":"manual"})");

  auto entries = read_zip(backups("Farm") / made->file);
  auto got = names(entries);
  std::set<std::string> listed(got.begin(), got.end());
  EXPECT_EQ(listed, (std::set<std::string>{"level.dat", "region/", "region/r.0.0.mca",
                                           "region/deeper/", "region/deeper/c.dat", "icon.png",
                                           "data/", "data/session.lock"}));
  EXPECT_EQ(listed.size(), got.size()) << "an entry written twice";
  // Each folder's entry comes before everything inside it.
  auto at = [&](const std::string& name) { return std::find(got.begin(), got.end(), name); };
  std::map<std::string, test_trees::ReadEntry> by_name;
  for (const auto& e : entries) {
    by_name[e.name] = e;
    // The search starts before the last character, so a folder's own closing slash isn't taken for
    // its parent's. "region/deeper/" has 14 characters, the search starts at 12 and finds the
    // slash at 6, which gives "region/". A top-level name finds none and is skipped. A parent
    // missing from the archive would be at the end position and fail the comparison.
    auto slash = e.name.rfind('/', e.name.size() - 2);
    if (slash != std::string::npos) {
      EXPECT_LT(at(e.name.substr(0, slash + 1)), at(e.name)) << e.name;
    }
    EXPECT_EQ(e.mtime, test_trees::zip_epoch()) << e.name;
    // Folders are stored and files with content are deflated. Nothing is required of an empty
    // file's method.
    if (e.name.ends_with('/')) {
      EXPECT_EQ(e.method, ZIP_CM_STORE) << e.name;
    } else if (!e.bytes.empty()) {
      EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    }
  }
  EXPECT_EQ(by_name["region/r.0.0.mca"].bytes, region);
  EXPECT_EQ(by_name["data/session.lock"].bytes, "nested lock");
  // A 200 kB run of one byte deflates to almost nothing.
  EXPECT_LT(made->size, 10'000u);
  // The archive and its hidden record of "level.dat", which the listing leaves out.
  EXPECT_EQ(test::tree(backups("Farm")),
            (std::set<std::string>{"1700000000-manual.zip", ".1700000000-manual.zip.level"}));
  // The record has to match the world as it stands, because nothing has touched "level.dat" since
  // the backup.
  EXPECT_EQ(recorded_level_stamp(backups("Farm"), made->file), level_stamp(dir));
}

TEST_F(Backups, ArchiveIsAPlainZipWithUtf8NamesAndNoZip64) {
  auto dir = world("Wörld");
  test::write_file(dir / "région.dat", "data");
  auto made = zip_world("Hub", "Wörld", "manual");
  ASSERT_TRUE(made) << made.error().message;
  auto bytes = test::read_file(backups("Wörld") / made->file);
  EXPECT_EQ(bytes.find("PK\x06\x06"), std::string::npos) << "a ZIP64 end record";
  // Central directory records: version needed at 6, flags at 8, the name at 46.
  for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    // The low byte holds the version times ten. 20 means 2.0, which covers folders and deflate,
    // while ZIP64 would ask for 45.
    unsigned needed = static_cast<unsigned char>(bytes[at + 6]);
    bool utf8 = static_cast<unsigned char>(bytes[at + 9]) & 0x08;
    EXPECT_LE(needed, 20u);
    if (bytes.compare(at + 46, 6, "r\xC3\xA9gion") == 0) {
      EXPECT_TRUE(utf8) << "UTF-8 name flag";
    }
  }
  std::set<std::string> listed;
  for (const auto& n : names(read_zip(backups("Wörld") / made->file))) listed.insert(n);
  EXPECT_EQ(listed, (std::set<std::string>{"level.dat", "région.dat"}));
}

TEST_F(Backups, BackupsInOneSecondTakeTheNextFreeSeconds) {
  world("Farm");
  std::vector<std::uint64_t> created;
  // The clock doesn't move between the calls, so all three want the same second. The later ones
  // move on by one each, and the created time follows the name instead of the clock.
  for (int i = 0; i < 3; ++i) {
    auto made = backup_world("Hub", "Farm");
    ASSERT_TRUE(made) << made.error().message;
    created.push_back(made->created);
  }
  EXPECT_EQ(created, (std::vector<std::uint64_t>{now, now + 1, now + 2}));

  // A ".part" being written by another backup, or left by a failed rename,
  // takes its second too; a backup of another kind names its own seconds.
  test::write_file(backups("Farm") / "1700000003-manual.zip.part", "");
  // The kind is part of the name, so "1700000000-auto.zip" is free although the manual backup of
  // that second exists.
  auto other_kind = zip_world("Hub", "Farm", "auto");
  ASSERT_TRUE(other_kind);
  EXPECT_EQ(other_kind->file, "1700000000-auto.zip");
  // Seconds 0 to 2 past the clock are taken by finished archives and 3 by the ".part", which
  // leaves 1700000004.
  auto after_part = backup_world("Hub", "Farm");
  ASSERT_TRUE(after_part);
  EXPECT_EQ(after_part->file, "1700000004-manual.zip");
  auto files = backup_files("Farm");
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
            (std::set<std::string>{"1700000004-manual.zip", "1700000002-manual.zip",
                                   "1700000001-manual.zip", "1700000000-manual.zip",
                                   "1700000000-auto.zip"}));
}

TEST_F(Backups, ListingReadsOnlyBackupNames) {
  // The number ends at the first dash and the kind runs from there to ".zip", so
  // "5-before-the-update.zip" gives 5 and "before-the-update". One leading plus is accepted and
  // the kind may be empty. The number has to fit 64 bits: 18446744073709551615 is the largest, and
  // one more is refused. The ending is matched by case.
  struct Case {
    std::string name;
    bool listed;
    std::uint64_t created;
    std::string kind;
  } cases[] = {
      {"1700000000-manual.zip", true, 1700000000, "manual"},
      {"+12-auto.zip", true, 12, "auto"},
      {"0-restore.zip", true, 0, "restore"},
      {"5-before-the-update.zip", true, 5, "before-the-update"},
      {"6-.zip", true, 6, ""},
      {"18446744073709551615-x.zip", true, 18446744073709551615ull, "x"},
      {"18446744073709551616-x.zip", false, 0, ""},
      {"1700000001-manual.zip.part", false, 0, ""},
      {"1700000002.zip", false, 0, ""},
      {"-manual.zip", false, 0, ""},
      {"+-manual.zip", false, 0, ""},
      {"++3-manual.zip", false, 0, ""},
      {"-3-manual.zip", false, 0, ""},
      {"x3-manual.zip", false, 0, ""},
      {"3x-manual.zip", false, 0, ""},
      {"1700000003-manual.ZIP", false, 0, ""},
      {".zip", false, 0, ""},
      {"notes.txt", false, 0, ""},
  };
  for (const auto& c : cases) {
    // The size is handed in by the caller and passed through, so any number would do here.
    auto parsed = parse_backup_name(c.name, 7);
    EXPECT_EQ(parsed.has_value(), c.listed) << c.name;
    if (parsed && c.listed) {
      EXPECT_EQ(parsed->created, c.created) << c.name;
      EXPECT_EQ(parsed->kind, c.kind) << c.name;
      EXPECT_EQ(parsed->file, c.name);
      EXPECT_EQ(parsed->size, 7u);
    }
  }

  // Newest first; equal seconds keep the listing's order; sizes from the folder.
  test::write_file(backups("Farm") / "20-manual.zip", "twenty");
  test::write_file(backups("Farm") / "30-auto.zip", "thirty!");
  test::write_file(backups("Farm") / "20-restore.zip", "x");
  test::write_file(backups("Farm") / "40.zip", "no dash");
  // The order in which a folder is iterated isn't specified, so the expected order of the two
  // equal seconds is read from the folder itself.
  std::vector<std::string> twins;
  for (const auto& e : fs::directory_iterator(backups("Farm")))
    if (e.path().filename().string().starts_with("20-")) twins.push_back(e.path().filename());
  auto listed = list_backups("Hub", "Farm");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].file, "30-auto.zip");
  EXPECT_EQ((*listed)[0].size, 7u);
  EXPECT_EQ((*listed)[1].file, twins[0]);
  EXPECT_EQ((*listed)[2].file, twins[1]);

  // A world without backups gives an empty list, not an error.
  auto none = list_backups("Hub", "Never backed up");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(Backups, RefusalsNameWhatIsWrong) {
  world("Farm");
  // A folder without "level.dat" doesn't count as a world and gets the same answer as a missing
  // one.
  fs::create_directories(saves() / "Half made");
  struct Case {
    std::string instance, world, error;
  } cases[] = {
      {"Hub", "Half made", "That world isn't there any more."},
      {"Hub", "Gone", "That world isn't there any more."},
      {"Hub", "../Farm", "Refused the file name ../Farm."},
      {"Hub", ".hidden", "Refused the file name .hidden."},
      {"../Hub", "Farm", "\"../Hub\" can't be used as a name."},
  };
  for (const auto& c : cases) {
    auto made = backup_world(c.instance, c.world);
    ASSERT_FALSE(made) << c.world;
    EXPECT_EQ(made.error().message, c.error);
  }
  // The refusal has to come before the backup folder is made, or each failed attempt would leave
  // an empty one.
  EXPECT_FALSE(fs::exists(*instance_dir("Hub") / "backups" / "Half made"));
  EXPECT_EQ(list_backups("Hub", "a/b").error().message, "Refused the file name a/b.");
  EXPECT_EQ(list_backups("..", "Farm").error().message, "\"..\" can't be used as a name.");
}

TEST_F(Backups, AFailedWriteSaysWhyAndLeavesNoPartFile) {
  auto dir = world("Farm");
  // Noise hardly compresses, so 1 MiB of it can't fit under the 256 KiB limit. A run of one byte
  // would shrink and the write would succeed.
  test::write_file(dir / "region" / "r.0.0.mca", test_trees::noise(1 << 20));
  Result<BackupEntry> made;
  {
    // The limit lasts for this block only, so it is lifted again before the results are checked.
    test_trees::FileSizeLimit limit(256 * 1024);
    made = backup_world("Hub", "Farm");
  }
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("Couldn't back up Farm: ")) << made.error().message;
  EXPECT_NE(made.error().message.find("File too large"), std::string::npos)
      << made.error().message;
  // Neither the partial archive nor a "level.dat" record may remain.
  EXPECT_EQ(test::tree(backups("Farm")), std::set<std::string>{});
}

TEST_F(Backups, AnUnreadableFileIsLeftOut) {
  auto dir = world("Farm");
  test::write_file(dir / "secret.dat", "hidden");
  test::write_file(dir / "open.dat", "open");
  ::chmod((dir / "secret.dat").c_str(), 0);
  Result<BackupEntry> made;
  {
    test_trees::ModesObeyed modes;
    // This makes sure the file really can't be read by the effective user. Otherwise the backup
    // would include it and the test would prove nothing.
    ASSERT_NE(::faccessat(AT_FDCWD, (dir / "secret.dat").c_str(), R_OK, AT_EACCESS), 0);
    made = backup_world("Hub", "Farm");
  }
  // A file that is there but can't be read doesn't fail the backup, unlike one that disappears
  // while it runs.
  ASSERT_TRUE(made) << made.error().message;
  std::set<std::string> listed;
  for (const auto& n : names(read_zip(backups("Farm") / made->file))) listed.insert(n);
  EXPECT_EQ(listed, (std::set<std::string>{"level.dat", "open.dat"}));
}

// A file listed and then deleted before the backup reads it (a restore, the
// game or the player removing it) fails the backup: an archive without it
// would pass for the whole world. The deleting happens for real, once the
// backup has opened its first file, while it reads it.
TEST_F(Backups, AFileThatGoesAwayWhileTheBackupRunsFailsIt) {
  auto dir = world("Farm");
  // Five files of 4 MiB that hardly compress keep the backup busy long enough for the deletions to
  // land before it reaches the later files.
  for (int i = 0; i < 5; ++i)
    test::write_file(dir / ("r." + std::to_string(i) + ".mca"), test_trees::noise(4 << 20));
  int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is in place before the backup starts. Opens are queued from here on, so the first
  // one isn't missed even if the thread starts late.
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_OPEN), 0);
  std::thread deleter([&] {
    // Events are read in place through a struct pointer, so the buffer needs that struct's
    // alignment.
    alignas(inotify_event) char buffer[4096];
    pollfd wait{watch, POLLIN, 0};
    // After 20 seconds without an event the loop ends, so the join below can't wait forever.
    while (::poll(&wait, 1, 20'000) == 1) {
      ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Each event is the struct followed by a name of len bytes, so the step to the next one
        // varies.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Opening the world folder itself reports no name, and a subfolder carries the directory
        // flag. Neither means that a file is being read.
        if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
        // The first file opened: every other one goes.
        for (const auto& name : test::tree(dir))
          if (name != event->name) fs::remove(dir / name);
        return;
      }
    }
  });
  auto made = backup_world("Hub", "Farm");
  // The thread reads from the watch, so it has to finish before the descriptor is closed.
  deleter.join();
  ::close(watch);

  ASSERT_FALSE(made) << "backed up without the deleted files";
  EXPECT_TRUE(made.error().message.starts_with("Couldn't back up Farm: ")) << made.error().message;
  // Which file is missed first depends on the folder's order, so only the start and end of the
  // message are compared.
  EXPECT_TRUE(made.error().message.ends_with(" was moved or deleted during the backup"))
      << made.error().message;
  EXPECT_EQ(test::tree(backups("Farm")), std::set<std::string>{});
}

TEST_F(Backups, DeleteMovesOneBackupToTheTrash) {
  world("Farm");
  auto made = backup_world("Hub", "Farm");
  ASSERT_TRUE(made);
  ASSERT_TRUE(delete_backup("Hub", "Farm", made->file));
  // Only the archive goes to the Trash. The record isn't among the trashed paths, yet the folder
  // is empty afterwards.
  EXPECT_EQ(trashed, (std::vector<fs::path>{backups("Farm") / made->file}));
  EXPECT_EQ(test::tree(backups("Farm")), std::set<std::string>{}) << "its record left behind";
  // The first case deletes the same backup twice. The other two show that the file name and the
  // world name are each checked.
  struct Case {
    std::string world, file, error;
  } cases[] = {
      {"Farm", made->file, "That backup isn't there any more."},
      {"Farm", "../../x.zip", "Refused the file name ../../x.zip."},
      {"a\\b", "x.zip", "Refused the file name a\\b."},
  };
  for (const auto& c : cases) {
    auto deleted = delete_backup("Hub", c.world, c.file);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, c.error);
  }
  auto again = backup_world("Hub", "Farm");
  ASSERT_TRUE(again);
  // With this code the move to the Trash fails, and the number has to reach the message.
  trash_code = 5;
  EXPECT_EQ(delete_backup("Hub", "Farm", again->file).error().message,
            "Couldn't move it to the Trash (code 5).");
}

}  // namespace
}  // namespace cv::worlds
