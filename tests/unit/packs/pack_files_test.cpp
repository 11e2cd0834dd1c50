/*
 * Runs the modpack installer against a fake local web server and a temporary environment, then
 * checks the files on disk, the requests made and the progress reported. A fixture builds a pack
 * listing whose files the server can answer for, and an event sink collects progress pairs while
 * an install runs. Tests then change one thing, such as a path, a server answer or the archive,
 * before calling the installer. The later tests turn to the archive's override folders, first
 * through the full install and at the end by calling the unpacking step directly with size limits.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "fakes/fake_server.hpp"
#include "fakes/zip_maker.hpp"
#include "base/events.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "net/download.hpp"
#include "packs/overrides.hpp"
#include "packs/pack_files.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::test::FakeServer;
using cv::test::ZipEntry;
using cv::test::read_file;
using cv::test::tree;
using cv::test::write_file;

// Members are built before SetUp runs, so the temporary environment and the server already exist
// when the paths are looked up. The sink and the retry wait are process-wide settings, which is
// why TearDown has to undo both.
class PackFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    // The sink captures this fixture, so it must not outlive it; the sink it displaces is kept for
    // TearDown. Events other than "progress" are dropped before the lock is taken.
    previous = cv::set_event_sink([this](std::string_view event, const cv::ordered_json& p) {
      if (event != "progress") return;
      std::lock_guard guard(lock);
      EXPECT_EQ(p["id"], "pack");
      EXPECT_EQ(p["stage"], "Downloading the modpack");
      progress.emplace_back(p["done"].get<std::uint64_t>(), p["total"].get<std::uint64_t>());
    });
    // A wait that returns at once, so downloads that are tried again don't hold up the tests with
    // real pauses.
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
    game = *cv::mc::game_dir("pack");
    archive = env.root() / "pack.mrpack";
    // A valid archive with nothing to unpack, so tests about downloads can't fail at the overrides
    // step.
    cv::test::write_zip(archive, {{"modrinth.index.json", "{}"}});
  }
  void TearDown() override {
    cv::set_event_sink(previous);
    cv::net::set_retry_sleep(nullptr);
  }

  // n files served as /f/<i>, listed as mods/<i>.jar with hash and size.
  cv::packs::PackContents served_pack(std::size_t n) {
    cv::packs::PackContents index;
    for (std::size_t i = 0; i < n; ++i) {
      // Hash and size come from what is served here. A test may give the same path another answer
      // afterwards; the listing then still describes the original content.
      auto file = web.serve_file("/f/" + std::to_string(i), "content of " + std::to_string(i));
      index.files.push_back({"mods/" + std::to_string(i) + ".jar", web.base_url() + file.path,
                             file.sha1, file.size});
    }
    return index;
  }

  // Copies only the done counts, in order of arrival, so a test can compare them with a plain
  // list.
  std::vector<std::uint64_t> dones() {
    std::lock_guard guard(lock);
    std::vector<std::uint64_t> out;
    for (auto [done, total] : progress) out.push_back(done);
    return out;
  }

  // Declared first, so it is destroyed last and the other members never outlive the temporary
  // environment.
  cv::test::TempEnv env;
  FakeServer web;
  cv::EventSink previous;
  // Guards progress, since the sink may be called from a thread other than the test's.
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  fs::path game, archive;
};

// Forty files report 0, 16, 32 and then 40 as the end. With 32 the end is itself a multiple of
// sixteen and is reported once, not twice; with none, the zero at the start is the only report.
TEST_F(PackFiles, ProgressGoesOutAtZeroEverySixteenAndTheEnd) {
  struct Case {
    std::size_t files;
    std::vector<std::uint64_t> dones;
  } cases[] = {{0, {0}}, {40, {0, 16, 32, 40}}, {32, {0, 16, 32}}, {5, {0, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    // Both must be emptied for each case. The numbered files are the same from case to case, so
    // leftovers of the 32-file case would count as present in the 5-file case and nothing would be
    // fetched.
    progress.clear();
    fs::remove_all(game);
    auto index = served_pack(c.files);
    auto got = cv::packs::install_pack_files("pack", archive, index, false);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(dones(), c.dones);
    for (auto [done, total] : progress) EXPECT_EQ(total, c.files);
    for (std::size_t i = 0; i < c.files; ++i)
      EXPECT_EQ(read_file(game / "mods" / (std::to_string(i) + ".jar")),
                "content of " + std::to_string(i));
  }
}

// File 17 answers 404 while the other 49 are good. The install fails as a whole but keeps what it
// could fetch, so a later attempt has less to do.
TEST_F(PackFiles, OneFailureOfFiftyLetsTheOthersFinish) {
  auto index = served_pack(50);
  web.serve_status("/f/17", 404);
  cv::test::write_zip(archive, {{"overrides/options.txt", "pack options"}});
  index.override_folders = {"overrides"};
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "Could not download " + web.base_url() + "/f/17 (HTTP 404 Not Found)");
  // The failed file counts as done too: the last report says 50 although only 49 files landed.
  EXPECT_EQ(dones().back(), 50u);
  EXPECT_EQ(tree(game / "mods").size(), 49u);
  // Overrides wait for the downloads to succeed, so after a failed one the archive's file must not
  // appear.
  EXPECT_FALSE(fs::exists(game / "options.txt"));
}

// File 0 comes first in the list but answers only after 100 ms, while file 1 fails at once. The
// error has to name file 1: the order of finishing decides, not the order of the list.
TEST_F(PackFiles, TheFirstFailureToFinishIsTheResult) {
  auto index = served_pack(2);
  web.on("GET", "/f/0", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    res.status = 500;
  });
  web.serve_status("/f/1", 410);
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Could not download " + web.base_url() + "/f/1 (HTTP 410 Gone)");
}

// The paths try climbing out, drive letters, absolute paths, an empty path and a colon inside a
// name. Backslashes count as separators, so "mods\..\..\x" is refused just like "mods/../../x".
TEST_F(PackFiles, UnsafePathsAreRefusedBeforeAnyRequest) {
  for (std::string path : {"../options.txt", "C:/x", "/x", "\\x", "", "mods/../../x",
                           "mods\\..\\..\\x", "mods/a:b.jar"}) {
    SCOPED_TRACE(path);
    progress.clear();
    auto index = served_pack(3);
    // Placed second, behind a good file, so an installer that checked each path only as it reached
    // it would already have asked for the first one.
    index.files.insert(index.files.begin() + 1, {path, web.base_url() + "/f/0", {}, {}});
    auto got = cv::packs::install_pack_files("pack", archive, index, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Refused an unsafe path in the game files: " + path);
    EXPECT_TRUE(web.requests().empty());
    EXPECT_TRUE(progress.empty());
  }
  // Not even the game folder may be made for a refused pack.
  EXPECT_FALSE(fs::exists(game));
}

// The id becomes a folder name, so one that climbs out is refused before the listing is acted on.
TEST_F(PackFiles, AnInstanceIdThatCannotBeAFolderIsRefused) {
  auto index = served_pack(1);
  auto got = cv::packs::install_pack_files("../escape", archive, index, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "\"../escape\" can't be used as a name.");
  EXPECT_TRUE(web.requests().empty());
}

TEST_F(PackFiles, NeverMoreThanFortyEightAtOnce) {
  // Holds each answer back so that requests overlap; with instant answers the peak could stay low
  // and prove nothing about the limit.
  web.set_delay(std::chrono::milliseconds(40));
  auto index = served_pack(150);
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_LE(web.peak_in_flight(), 48);
  EXPECT_GT(web.peak_in_flight(), 16);  // they do run side by side
  // One request for each file: none was skipped or asked for twice.
  EXPECT_EQ(web.requests().size(), 150u);
}

// A file counts as present when its length equals the stated size, whatever its content or hash.
// Where no size is stated, it counts when it isn't empty. When several entries name one
// destination, the first one wins.
TEST_F(PackFiles, PresentFilesAndRepeatedDestinationsAreNotFetched) {
  auto a = web.serve_file("/a", "aaaa");
  auto b = web.serve_file("/b", "bbbb");
  web.serve_file("/c", "cccc");
  write_file(game / "mods/same-length.jar", "XXXX");   // other content, expected length
  write_file(game / "mods/other-length.jar", "XX");
  write_file(game / "mods/empty.jar", "");            // no size given
  write_file(game / "mods/nonempty.jar", "x");        // no size given
  // Not listed in the first install; it is there for the second half of the test.
  fs::create_directories(game / "mods/folder.jar");
  cv::packs::PackContents index;
  // The last two entries spell "mods/new.jar" with a backslash and a doubled slash. Both come down
  // to the same destination as the entry before them, so "/c" must never be asked for.
  index.files = {
      {"mods/same-length.jar", web.base_url() + "/a", a.sha1, a.size},
      {"mods/other-length.jar", web.base_url() + "/a", a.sha1, a.size},
      {"mods/empty.jar", web.base_url() + "/b", {}, {}},
      {"mods/nonempty.jar", web.base_url() + "/b", {}, {}},
      {"mods/new.jar", web.base_url() + "/b", b.sha1, b.size},
      {"mods\\new.jar", web.base_url() + "/c", {}, {}},
      {"mods//new.jar", web.base_url() + "/c", {}, {}},
  };
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(read_file(game / "mods/same-length.jar"), "XXXX");
  EXPECT_EQ(read_file(game / "mods/other-length.jar"), "aaaa");
  EXPECT_EQ(read_file(game / "mods/empty.jar"), "bbbb");
  EXPECT_EQ(read_file(game / "mods/nonempty.jar"), "x");
  EXPECT_EQ(read_file(game / "mods/new.jar"), "bbbb");
  // "/a" is fetched for other-length.jar alone, "/b" for empty.jar and new.jar.
  EXPECT_EQ(web.count("/a"), 1u);
  EXPECT_EQ(web.count("/b"), 2u);
  EXPECT_EQ(web.count("/c"), 0u);
  // The total counts files to fetch, not entries listed: seven entries, of which two are present
  // and two are repeats, leave 3.
  EXPECT_EQ(progress.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 3}));

  // A folder in the way is not a present file: it is fetched, and cannot
  // take its place; the download waiting beside it goes.
  index.files = {{"mods/folder.jar", web.base_url() + "/a", a.sha1, a.size}};
  auto blocked = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Couldn't put folder.jar in place: Is a directory (os error 21)");
  EXPECT_EQ(web.count("/a"), 2u);
  EXPECT_EQ(tree(game / "mods"),
            (std::set<std::string>{"empty.jar", "folder.jar/", "new.jar", "nonempty.jar",
                                   "other-length.jar", "same-length.jar"}));
}

TEST_F(PackFiles, EverythingPresentMakesNoRequest) {
  auto index = served_pack(3);
  ASSERT_TRUE(cv::packs::install_pack_files("pack", archive, index, false));
  web.requests();
  progress.clear();
  // The server still holds the requests of the first install, so the second is judged by the count
  // not growing.
  std::size_t before = web.requests().size();
  ASSERT_TRUE(cv::packs::install_pack_files("pack", archive, index, false));
  EXPECT_EQ(web.requests().size(), before);
  // With nothing to fetch there is still one report, 0 of 0.
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

// One archive listing that mixes good entries with ones that must not land, shared by the two
// tests below. The name with a NUL is given its length, 18, because a string built from the bare
// literal would end at the NUL and the entry would test nothing.
std::vector<ZipEntry> override_entries() {
  return {
      {"overrides/", ""},
      {"overrides/config/", ""},
      {"overrides/options.txt", "pack options"},
      {"overrides/servers.dat", "pack servers"},
      {"overrides/config/options.txt", "config options"},
      {"overrides/both.txt", "from overrides"},
      {"client-overrides/both.txt", "from client"},
      {"overrides\\win\\style.txt", "backslashes"},
      {"overrides/../instance.json", "climbs out of the folder"},
      {"overrides/C:/x", "a drive below the folder"},
      {"overrides/a:b", "a colon"},
      {"../x", "climbs out of the archive"},
      {"/abs.txt", "absolute"},
      {"C:/drive.txt", "a drive"},
      {"other/x", "another folder"},
      {"overridesx/y", "a longer name"},
      {std::string("overrides/nu\0l.txt", 18), "a NUL"},
      // Names the launcher keeps for itself would pass for its own.
      {"overrides/saves/W/.corvane-set-aside", "a world set aside"},
      {"overrides/config/.c.toml.0123456789abcdef.download", "a waiting download"},
      {"overrides\\config\\.d.toml.0123456789abcdef.download.part", "half of one"},
  };
}

// Runs without sparing the player's files, so the pack's options.txt and servers.dat replace the
// ones already there.
TEST_F(PackFiles, OverridesLandAndHostileEntriesDoNot) {
  cv::test::write_zip(archive, override_entries());
  write_file(game / "options.txt", "mine");
  write_file(game / "servers.dat", "my servers");
  cv::packs::PackContents index;
  // The order matters: both folders hold both.txt, and the copy from the later folder is the one
  // that stays.
  index.override_folders = {"overrides", "client-overrides"};
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_TRUE(got) << got.error().message;
  // Compares the whole tree, so a hostile entry that landed under any name, or left just a folder
  // such as "saves/", would show up here.
  EXPECT_EQ(tree(game), (std::set<std::string>{"config/", "config/options.txt", "options.txt",
                                                "servers.dat", "both.txt", "win/",
                                                "win/style.txt"}));
  // "overrides/../instance.json" would land one level above the game folder, which the check above
  // can't see.
  EXPECT_EQ(tree(game.parent_path()).count("instance.json"), 0u);
  EXPECT_EQ(read_file(game / "options.txt"), "pack options");
  EXPECT_EQ(read_file(game / "servers.dat"), "pack servers");
  EXPECT_EQ(read_file(game / "both.txt"), "from client");
  EXPECT_EQ(read_file(game / "win/style.txt"), "backslashes");
}

// The player's existing options.txt stays, but a nested file of the same name is the pack's
// business and lands as usual. As client-overrides isn't listed here, both.txt keeps the text from
// overrides.
TEST_F(PackFiles, KeepUserFilesSparesOnlyThePlayersOwnTopLevelFiles) {
  cv::test::write_zip(archive, override_entries());
  write_file(game / "options.txt", "mine");
  cv::packs::PackContents index;
  index.override_folders = {"overrides"};
  auto got = cv::packs::install_pack_files("pack", archive, index, true);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(read_file(game / "options.txt"), "mine");
  EXPECT_EQ(read_file(game / "servers.dat"), "pack servers");  // none was there
  EXPECT_EQ(read_file(game / "config/options.txt"), "config options");
  EXPECT_EQ(read_file(game / "both.txt"), "from overrides");
}

// An entry for a folder inside the overrides makes that folder even with no file in it, while the
// entry for "overrides/" itself adds nothing to the tree.
TEST_F(PackFiles, EmptyConfigFolderEntryMakesTheFolder) {
  cv::test::write_zip(archive, {{"overrides/", ""}, {"overrides/config/", ""}});
  cv::packs::PackContents index;
  index.override_folders = {"overrides"};
  ASSERT_TRUE(cv::packs::install_pack_files("pack", archive, index, false));
  EXPECT_EQ(tree(game), (std::set<std::string>{"config/"}));
}

// The broken archive is noticed only once the files are in place, so mods/1.jar is there despite
// the error. The second call finds those files present and goes on to fail on the missing archive.
TEST_F(PackFiles, ArchiveFailuresComeAfterTheDownloads) {
  auto index = served_pack(2);
  index.override_folders = {"overrides"};
  write_file(archive, "this is not a zip file");
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Not a zip archive");
  EXPECT_EQ(read_file(game / "mods/1.jar"), "content of 1");

  auto missing = cv::packs::install_pack_files("pack", env.root() / "gone.mrpack", index, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(PackFiles, ACorruptEntryFailsWithTheReadersText) {
  std::string content(4000, 'q');
  cv::test::write_zip(archive, {{"overrides/big.txt", content}});
  // Flip one byte of the deflated data: the CRC check must catch it.
  std::string bytes = read_file(archive);
  // The search hits the name's first occurrence, in the entry's own header, which the data
  // follows; the archive's directory repeats the name only at the end. The name is 17 characters
  // long, and 10 more reach into the data.
  auto at = bytes.find("overrides/big.txt") + 17 + 10;
  // XOR with a value other than zero always changes the byte, whatever it was.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  write_file(archive, bytes);
  cv::packs::PackContents index;
  index.override_folders = {"overrides"};
  auto got = cv::packs::install_pack_files("pack", archive, index, false);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().message.empty());
}

// The budget here is 1200 bytes, counted over both folders: 500 + 500 fits, 500 + 500 + 500 does
// not. In the last case the declared sizes add up to 510 and pass, though the real content would
// come to 1400.
TEST_F(PackFiles, OverridesStopAtTheirBudgetAllFoldersTogether) {
  const std::string part(500, 'p');
  // The text is fixed and names 16 GiB even when the caller passes a smaller budget, as this test
  // does.
  const std::string too_much = "The modpack's overrides unpack to more than 16 GiB";
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::uint64_t understated = 0;  // declared size of "overrides/c.txt" when set
    std::string error;              // none: it fits
  } cases[] = {
      {"within", {{"overrides/a.txt", part}, {"client-overrides/b.txt", part}}, 0, ""},
      {"over by the declared sizes",
       {{"overrides/a.txt", part}, {"overrides/b.txt", part}, {"client-overrides/c.txt", part}},
       0, too_much},
      // The entry stops at what it declares: the budget holds, the pack is damaged.
      {"over by what comes out",
       {{"overrides/a.txt", part}, {"overrides/c.txt", std::string(900, 'c')}}, 10,
       "The modpack archive is damaged: an entry doesn't unpack to the size it states. "
       "Get the pack again."},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    cv::test::write_zip(archive, c.entries);
    // Zero leaves the entry's declared size as it was written.
    if (c.understated)
      cv::test::understate_zip_entry_size(archive, "overrides/c.txt", c.understated);
    auto got = cv::packs::unpack_overrides(archive, {"overrides", "client-overrides"}, game, false,
                                           1200);
    EXPECT_EQ(got.has_value(), c.error.empty()) << c.what;
    if (!got) {
      EXPECT_EQ(got.error().message, c.error) << c.what;
      // In both failing cases c.txt is the entry at fault, and no part of it may stay behind.
      EXPECT_EQ(tree(game).count("c.txt"), 0u) << c.what;
    }
  }
}

// A deflate stream may give more than its headers state, its CRC-32 true to
// all of it, and a bomb may state its size honestly: neither fills the disk.
TEST_F(PackFiles, LyingAndBombEntriesAreRefusedBeforeTheyFillTheDisk) {
  // Zeros deflate to roughly a thousandth of their size, far beyond the hundredfold limit.
  const std::string zeros(64 << 20, '\0');
  // Each of these is below 16 MiB by itself; three make 24 MiB, so only a check on the sum refuses
  // them.
  const std::string eighth(8 << 20, '\0');
  const std::string damaged =
      "The modpack archive is damaged: an entry doesn't unpack to the size it states. "
      "Get the pack again.";
  const std::string bomb =
      "The modpack archive was refused: it would unpack to more than 100 times its size.";
  // The ratio counts only above 16 MiB of content: exactly 16 MiB of zeros unpacks despite its
  // ratio, and 17 MiB stored without compression passes because its ratio is about one. A false
  // size is found only while unpacking, so a.txt, written earlier, stays in the first case.
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::uint32_t stated = 0;  // of "overrides/big.bin" when set
    std::string error;         // none: unpacked
    std::set<std::string> left;
  } cases[] = {
      {"more than it states", {{"overrides/a.txt", "a"}, {"overrides/big.bin", zeros}}, 100,
       damaged, {"a.txt"}},
      {"less than it states", {{"overrides/big.bin", "short"}}, 100, damaged, {}},
      // Weighed before anything is written, so even "a.txt" never lands.
      {"an honest bomb", {{"overrides/a.txt", "a"}, {"overrides/big.bin", zeros}}, 0, bomb, {}},
      {"small entries adding up to a bomb",
       {{"overrides/1.bin", eighth}, {"overrides/2.bin", eighth}, {"overrides/3.bin", eighth}},
       0, bomb, {}},
      {"well packed, but no more than 16 MiB", {{"overrides/big.bin", std::string(16 << 20, '\0')}},
       0, "", {"big.bin"}},
      {"large, but packed plainly",
       {{.name = "overrides/big.bin", .content = std::string(17 << 20, '\0'), .stored = true}}, 0,
       "", {"big.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game);
    cv::test::write_zip(archive, c.entries);
    if (c.stated) cv::test::understate_zip_entry_size(archive, "overrides/big.bin", c.stated);
    // Read after the archive has been written, so the difference covers the unpacking alone.
    auto written = cv::test::bytes_written_by_process();
    auto got = cv::packs::unpack_overrides(archive, {"overrides"}, game, false);
    written = cv::test::bytes_written_by_process() - written;
    EXPECT_EQ(got ? "" : got.error().message, c.error);
    EXPECT_EQ(tree(game), c.left);
    if (!c.error.empty()) {
      // Less than 1 MiB written shows that the 64 MiB were never put on disk, not even in a file
      // deleted afterwards.
      EXPECT_LT(written, 1u << 20);
    }
  }
}

}  // namespace
