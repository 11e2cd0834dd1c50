// The world scan of an instance's "saves" folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "base/digest.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"
#include "worlds/commands.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

class WorldScan : public ::testing::Test {
 protected:
  // The member `env` is built before SetUp and destroyed after TearDown, so both resets run while
  // the temporary environment is in place.
  void SetUp() override { reset_paths_for_tests(); }
  void TearDown() override { reset_paths_for_tests(); }
  fs::path saves() { return *mc::game_dir("Hub") / "saves"; }
  // A world whose "level.dat" was last written at `seconds`.
  fs::path world(const std::string& id, std::int64_t seconds) {
    auto dir = saves() / id;
    // The write has to come before utimensat, since writing would set the modification time to the
    // present again.
    test::write_file(dir / "level.dat", "level");
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (dir / "level.dat").c_str(), times, 0), 0);
    return dir;
  }
  std::vector<std::string> ids(const std::vector<WorldEntry>& worlds) {
    std::vector<std::string> out;
    for (const auto& w : worlds) out.push_back(w.id);
    return out;
  }
  test::TempEnv env;
};

// Both worlds need a "level.dat" to be listed, so "half made" and "stray.txt" drop out. The three
// packs are a zip, a disabled zip and a folder.
TEST_F(WorldScan, ListsWorldsNewestFirstWithIconAndPacks) {
  const std::string png = "\x89PNG\r\n\x1A\n-picture";
  auto old = world("Old Farm", 1'600'000'000);
  auto fresh = world("Skyblock", 1'700'000'000);
  test::write_file(fresh / "icon.png", png);
  test::write_file(fresh / "datapacks" / "pack.zip", "z");
  test::write_file(fresh / "datapacks" / "off.zip.disabled", "z");
  fs::create_directories(fresh / "datapacks" / "folder pack");
  // An icon is judged by its content: GIF bytes under a ".png" name give an empty icon, while the
  // world itself stays listed.
  test::write_file(old / "icon.png", "GIF89a");
  fs::create_directories(saves() / "half made");
  test::write_file(saves() / "stray.txt", "x");
  // A restore killed while unpacking: its folder holds a "level.dat" already.
  world("Skyblock.restoring", 1'800'000'000);

  auto got = scan_worlds("Hub");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(ids(*got), (std::vector<std::string>{"Skyblock", "Old Farm"}));
  EXPECT_EQ((*got)[0].icon, "data:image/png;base64," + encode_base64(as_bytes(png)));
  EXPECT_EQ((*got)[0].modified, 1'700'000'000u);
  EXPECT_EQ((*got)[0].packs, 3u);
  EXPECT_EQ((*got)[1].icon, "");
  EXPECT_EQ((*got)[1].packs, 0u);
  // The braces wrap the one entry in a list, so the JSON is an array. The text comparison also
  // fixes the order of the keys.
  EXPECT_EQ(to_compact(world_entry_to_json({(*got)[1]})),
            R"([{"id":"Old Farm","icon":"","modified":1600000000,"packs":0}])");
}

TEST_F(WorldScan, OldAndEqualTimesSortStably) {
  // A time before 1970 is reported as 0, and the world sorts last. Converted straight to unsigned,
  // -100 would become a huge number and sort first.
  world("Before 1970", -100);
  world("Twin A", 1'650'000'000);
  world("Twin B", 1'650'000'000);
  auto icon = world("Newest", 1'690'000'000) / "icon.png";
  test::write_file(icon, "\x89PN");  // shorter than a PNG signature

  // Equal times keep the order in which the folder is listed.
  std::vector<std::string> twins;
  // The order of a directory listing is unspecified, so the expected order of the twins is read
  // from the disk instead of being written down. Nothing may change in the folder between this
  // loop and the scan.
  for (const auto& entry : fs::directory_iterator(saves()))
    if (entry.path().filename().string().starts_with("Twin"))
      twins.push_back(entry.path().filename().string());

  auto got = scan_worlds("Hub");
  ASSERT_TRUE(got);
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"Newest", twins[0], twins[1], "Before 1970"}));
  EXPECT_EQ((*got)[0].icon, "");
  EXPECT_EQ((*got)[3].modified, 0u);
}

// A missing folder is a success with an empty list, so callers can tell a new instance from a name
// that was refused.
TEST_F(WorldScan, NoSavesFolderIsNoWorldsAndABadIdFails) {
  auto none = scan_worlds("Hub");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto bad = scan_worlds("../Hub");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "\"../Hub\" can't be used as a name.");
}

// The limit is inclusive and counts the whole file. `start` is 4 bytes, so kMaxIconBytes - 4 bytes
// of padding land exactly on the limit, and - 3 go one byte over it.
TEST_F(WorldScan, IconsAreReadWholeUpToOneMebibyte) {
  const std::string start = "\x89PNG";
  struct Case {
    std::string name;
    std::string bytes;
    bool shown;
  } cases[] = {
      {"just the signature", start, true},
      {"exactly one mebibyte", start + std::string(kMaxIconBytes - 4, 'p'), true},
      {"one byte more", start + std::string(kMaxIconBytes - 3, 'p'), false},
  };
  for (const auto& c : cases) test::write_file(world(c.name, 1'600'000'000) / "icon.png", c.bytes);
  auto fifo = world("icon is a pipe", 1'600'000'000);
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. A scan
  // that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((fifo / "icon.png").c_str(), 0644), 0);

  auto got = scan_worlds("Hub");
  ASSERT_TRUE(got);
  std::map<std::string, std::string> icons;
  for (const auto& w : *got) icons[w.id] = w.icon;
  for (const auto& c : cases)
    EXPECT_EQ(icons[c.name], c.shown ? "data:image/png;base64," + encode_base64(as_bytes(c.bytes))
                                     : "")
        << c.name;
  EXPECT_EQ(icons["icon is a pipe"], "");
}

class WorldCommands : public WorldScan {
 protected:
  void SetUp() override {
    WorldScan::SetUp();
    previous_trash_ = platform::set_trash([this](const fs::path& path) {
      trashed.push_back(path);
      return trash_code;
    });
    previous_opener_ = platform::set_opener(platform::Opener{
        [this](const std::string& target) -> Result<> {
          opened.push_back(target);
          return fail("no file manager here");
        },
        [](const fs::path&) {}});
  }
  void TearDown() override {
    platform::set_trash(previous_trash_);
    platform::set_opener(std::move(previous_opener_));
    WorldScan::TearDown();
  }
  std::vector<fs::path> trashed;
  std::vector<std::string> opened;
  int trash_code = 0;

 private:
  platform::TrashFn previous_trash_;
  platform::Opener previous_opener_;
};

TEST_F(WorldCommands, DeleteTrashesAWorldAndRefusesWhatIsNotOne) {
  world("Farm", 1'600'000'000);
  fs::create_directories(saves() / "Half made");
  ASSERT_TRUE(delete_world("Hub", "Farm"));
  EXPECT_EQ(trashed, (std::vector<fs::path>{saves() / "Farm"}));
  struct Case {
    std::string instance, id, error;
  } cases[] = {
      {"Hub", "Half made", "That world isn't there any more."},
      {"Hub", "Gone", "That world isn't there any more."},
      {"Hub", ".Farm", "Refused the file name .Farm."},
      {"Hub", "saves/Farm", "Refused the file name saves/Farm."},
      {"", "Farm", "\"\" can't be used as a name."},
  };
  // These refusals happen before the Trash is asked. A leading dot or a slash in the id is refused
  // by name, whereas an acceptable name without a "level.dat" counts as gone.
  for (const auto& c : cases) EXPECT_EQ(delete_world(c.instance, c.id).error().message, c.error);
  trash_code = 3;
  EXPECT_EQ(delete_world("Hub", "Farm").error().message, "Couldn't move it to the Trash (code 3).");
}

TEST_F(WorldCommands, OpenersStartTheFileManagerWithoutWaitingForIt) {
  ASSERT_TRUE(open_world("Hub", "Not made yet"));
  EXPECT_EQ(open_world("Hub", ".x").error().message, "Refused the file name .x.");
  EXPECT_EQ(open_world("Hub", "a/b").error().message, "Refused the file name a/b.");
  // Opening a world creates no folders, whereas open_replays makes "replays" first.
  EXPECT_FALSE(fs::exists(*mc::game_dir("Hub")));

  ASSERT_TRUE(open_replays("Hub"));
  EXPECT_TRUE(fs::is_directory(*mc::game_dir("Hub") / "replays"));
  // Just two targets were recorded, so the refused ids never reached the opener.
  EXPECT_EQ(opened, (std::vector<std::string>{(saves() / "Not made yet").string(),
                                              (*mc::game_dir("Hub") / "replays").string()}));
  fs::remove_all(*mc::game_dir("Hub") / "replays");
  // A plain file where the folder belongs makes creating it fail, and the system's error 20 is
  // passed on as the message.
  test::write_file(*mc::game_dir("Hub") / "replays", "a file in the way");
  auto blocked = open_replays("Hub");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
  EXPECT_EQ(open_replays("../x").error().message, "\"../x\" can't be used as a name.");
}

}  // namespace
}  // namespace cv::worlds
