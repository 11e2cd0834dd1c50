// Copying a game folder: what stays behind at the top and below it, links,
// FIFOs and sockets, progress, and a folder that cannot be listed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "imports/copy.hpp"
#include "base/paths.hpp"
#include "support/files.hpp"
#include "support/progress.hpp"
#include "support/temp_env.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

// Fills a source folder inside a fresh environment, runs copy_game_folder on it and checks what
// arrived in the target. Tests write the source through put, call copy and compare the target's
// tree with an exact set of paths, so a path that should have stayed behind fails a test just as a
// missing one does. In those sets a folder ends in a slash. The last test uses neither helper,
// because its source and target both lie inside the data folder.
class Copy : public ::testing::Test {
 protected:
  void SetUp() override { reset_paths_for_tests(); }
  void TearDown() override { reset_paths_for_tests(); }

  fs::path source() const { return env.root() / "src"; }
  fs::path target() const { return env.root() / "dst"; }
  // Callers name nested paths without making the parent folders first, so this relies on
  // write_file to create them.
  void put(const std::string& relative, const std::string& text = "x") {
    test::write_file(source() / relative, text);
  }
  // The id "new" is the one that the progress events are expected to carry.
  Result<> copy(const std::vector<std::string>& extra = {}) {
    return copy_game_folder("new", source(), target(), extra);
  }

  test::TempEnv env;
};

TEST_F(Copy, LeavesTheOtherLaunchersOwnThingsBehindAtTheTopOnly) {
  for (const char* name :
       {"Logs/latest.log", "launcher_log.txt", "LAUNCHER_accounts.json", "crash-reports/c.txt",
        "Profile.JSON", "webcache2/x", "Versions/1.20.1.json", ".Fabric/cache", "BIN/x",
        "minecraftinstance.json", "treatment_tags.json", ".mixin.out/a", "libraries/l.jar",
        "saves/W/level.dat", "config/logs/x.txt", "config/launcher_x.txt", "mods/a.jar",
        "Mods/b.jar", "options.txt", "logsx/keep.txt"})
    put(name);
  // An empty folder is in neither expected set: a folder appears in the target only once a file is
  // copied into it.
  fs::create_directories(source() / "resourcepacks");
  // Built-in names match in any letter case, as "Logs" and "BIN" show, but the extra names match
  // exactly: with "mods" given, mods/a.jar stays behind and Mods/b.jar still arrives.
  struct Case {
    std::vector<std::string> extra;
    std::set<std::string> expected;
  } cases[] = {
      {{},
       {"Mods/", "Mods/b.jar", "config/", "config/launcher_x.txt", "config/logs/",
        "config/logs/x.txt", "logsx/", "logsx/keep.txt", "mods/", "mods/a.jar", "options.txt",
        "saves/", "saves/W/", "saves/W/level.dat"}},
      {{"mods"},
       {"Mods/", "Mods/b.jar", "config/", "config/launcher_x.txt", "config/logs/",
        "config/logs/x.txt", "logsx/", "logsx/keep.txt", "options.txt", "saves/", "saves/W/",
        "saves/W/level.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.size());
    // Without this the second case would still find mods/a.jar from the first.
    fs::remove_all(target());
    ASSERT_TRUE(copy(c.extra));
    EXPECT_EQ(test::tree(target()), c.expected);
  }
}

// A move copies one of our instances, an import a folder that may hold names
// like ours: what the launcher keeps beside the player's files stays behind,
// files and folders, at any depth and in any letter case.
TEST_F(Copy, TheLaunchersOwnHiddenFilesStayBehind) {
  for (const char* name :
       {"mods/.a.jar.0123456789abcdef.download", "config/.b.json.0123456789abcdef.download.part",
        "config/options.json.tmp.4242.7", "saves/W/.corvane-set-aside", "saves/W/level.dat",
        "saves/.CORVANE-SET-ASIDE", "saves/.corvane-set-aside/inside.dat",
        "mods/.B.JAR.0123456789ABCDEF.DOWNLOAD",
        "resourcepacks/.p.0123456789abcdef.download/pack.mcmeta",
        "config/keep.txt", "config/.hidden-but-the-players"})
    put(name);
  ASSERT_TRUE(copy());
  // There is no mods/ or resourcepacks/ here, because what they held stayed behind. A leading dot
  // alone is no reason to skip a file, so .hidden-but-the-players arrives.
  EXPECT_EQ(test::tree(target()),
            (std::set<std::string>{"config/", "config/.hidden-but-the-players", "config/keep.txt",
                                   "saves/", "saves/W/", "saves/W/level.dat"}));
}

TEST_F(Copy, OnlyRegularFilesAreCopiedAndNoLinkIsFollowed) {
  test::write_file(env.root() / "outside" / "secret.txt", "secret");
  put("saves/W/level.dat", "level");
  fs::create_symlink(env.root() / "outside" / "secret.txt", source() / "saves" / "W" / "link.txt");
  // The link is named config, a folder that is normally copied, so its absence from the result
  // comes from being a link.
  fs::create_directory_symlink(env.root() / "outside", source() / "config");
  fs::create_directories(source() / "shaderpacks");
  // A folder holding nothing but a link counts as empty, so shaderpacks/ must not appear either.
  fs::create_symlink(env.root() / "outside" / "secret.txt", source() / "shaderpacks" / "only-link");
  // Opening a FIFO for reading blocks until a writer comes, so the copy has to check the type
  // before it opens the file.
  ASSERT_EQ(::mkfifo((source() / "saves" / "W" / "pipe").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX};
  std::string socket_path = (source() / "sock").string();
  // Strictly less, because string::copy adds no terminator: the zeroed last byte of sun_path has
  // to remain.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  // Binding is what creates the socket file in the source folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directories(source() / "resourcepacks");

  ASSERT_TRUE(copy());
  ::close(sock);
  EXPECT_EQ(test::tree(target()), (std::set<std::string>{"saves/", "saves/W/", "saves/W/level.dat"}));
  EXPECT_EQ(test::read_file(target() / "saves" / "W" / "level.dat"), "level");
}

TEST_F(Copy, ReportsProgressEverySixtyFourthFile) {
  for (int i = 0; i < 130; ++i) put("config/f" + std::to_string(i) + ".txt");
  test::ProgressRecorder progress;
  ASSERT_TRUE(copy());
  // 130 files and the config/ folder itself.
  EXPECT_EQ(test::tree(target()).size(), 131u);
  std::vector<ordered_json> expected;
  // Reports come before the first file and after each full 64, so 130 files give 0, 64 and 128,
  // with no closing report at 130.
  for (int done : {0, 64, 128})
    expected.push_back({{"done", done}, {"id", "new"}, {"stage", "Copying files"}, {"total", 130}});
  EXPECT_EQ(progress.all(), expected);

  test::ProgressRecorder none;
  fs::remove_all(source());
  // With a folder but no file to copy, not even the report at 0 is sent.
  fs::create_directories(source() / "saves");
  ASSERT_TRUE(copy());
  EXPECT_TRUE(none.all().empty());
}

TEST_F(Copy, ReplacesFilesOfTheSameNameAndKeepsTheRunBit) {
  put("run.sh", "#!/bin/sh\n");
  ::chmod((source() / "run.sh").c_str(), 0755);
  put("options.txt", "new");
  // The old text is longer than the new, so writing over it without cutting the file would leave a
  // tail behind "new".
  test::write_file(target() / "options.txt", "a much longer old text");
  ASSERT_TRUE(copy());
  EXPECT_EQ(test::read_file(target() / "options.txt"), "new");
  EXPECT_NE(fs::status(target() / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Copy, AFolderThatCannotBeListedFailsBeforeAnyCopy) {
  put("options.txt");
  put("saves/W/level.dat");
  test::make_unlistable_folder(source() / "config");
  auto copied = copy();
  // Removed before the assertions, since a failing ASSERT leaves the test at once and would skip
  // the cleanup.
  test::remove_deep_tree(source() / "config");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, "File name too long (os error 36)");
  // options.txt could have been copied, so a missing target shows that the whole source is listed
  // before the first write.
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(Copy, NeverCopiesTheLaunchersOwnDataIntoItself) {
  // A pasted folder that holds the data folder and the new instance.
  fs::path pasted = env.data();
  test::write_file(pasted / "options.txt", "o");
  fs::path instance_game = data_dir() / "instances" / "new" / "minecraft";
  test::write_file(data_dir() / "instances" / "old" / "instance.json", "{}");
  // The target lies inside the source here, so a copy that walked into it would meet its own
  // output.
  fs::create_directories(instance_game);
  ASSERT_TRUE(copy_game_folder("new", pasted, instance_game, {}));
  // Neither the old instance's instance.json nor the target's own folders turn up in the copy.
  EXPECT_EQ(test::tree(instance_game), (std::set<std::string>{"options.txt"}));
}

}  // namespace
}  // namespace cv::imports
