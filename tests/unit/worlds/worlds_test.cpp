// The world scan of an instance's "saves" folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "main/digest.hpp"
#include "main/paths.hpp"
#include "mc/instance.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

class WorldScan : public ::testing::Test {
 protected:
  void SetUp() override { reset_paths_for_tests(); }
  void TearDown() override { reset_paths_for_tests(); }
  fs::path saves() { return *game_dir("Hub") / "saves"; }
  // A world whose "level.dat" was last written at `seconds`.
  fs::path world(const std::string& id, std::int64_t seconds) {
    auto dir = saves() / id;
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

TEST_F(WorldScan, ListsWorldsNewestFirstWithIconAndPacks) {
  const std::string png = "\x89PNG\r\n\x1A\n-picture";
  auto old = world("Old Farm", 1'600'000'000);
  auto fresh = world("Skyblock", 1'700'000'000);
  test::write_file(fresh / "icon.png", png);
  test::write_file(fresh / "datapacks" / "pack.zip", "z");
  test::write_file(fresh / "datapacks" / "off.zip.disabled", "z");
  fs::create_directories(fresh / "datapacks" / "folder pack");
  test::write_file(old / "icon.png", "GIF89a");
  fs::create_directories(saves() / "half made");
  test::write_file(saves() / "stray.txt", "x");

  auto got = scan_worlds("Hub");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(ids(*got), (std::vector<std::string>{"Skyblock", "Old Farm"}));
  EXPECT_EQ((*got)[0].icon, "data:image/png;base64," + encode_base64(as_bytes(png)));
  EXPECT_EQ((*got)[0].modified, 1'700'000'000u);
  EXPECT_EQ((*got)[0].packs, 3u);
  EXPECT_EQ((*got)[1].icon, "");
  EXPECT_EQ((*got)[1].packs, 0u);
  EXPECT_EQ(to_compact(world_entry_to_json({(*got)[1]})),
            R"([{"id":"Old Farm","icon":"","modified":1600000000,"packs":0}])");
}

TEST_F(WorldScan, OldAndEqualTimesSortStably) {
  world("Before 1970", -100);
  world("Twin A", 1'650'000'000);
  world("Twin B", 1'650'000'000);
  auto icon = world("Newest", 1'690'000'000) / "icon.png";
  test::write_file(icon, "\x89PN");  // shorter than a PNG signature

  // Equal times keep the order in which the folder is listed.
  std::vector<std::string> twins;
  for (const auto& entry : fs::directory_iterator(saves()))
    if (entry.path().filename().string().starts_with("Twin"))
      twins.push_back(entry.path().filename().string());

  auto got = scan_worlds("Hub");
  ASSERT_TRUE(got);
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"Newest", twins[0], twins[1], "Before 1970"}));
  EXPECT_EQ((*got)[0].icon, "");
  EXPECT_EQ((*got)[3].modified, 0u);
}

TEST_F(WorldScan, NoSavesFolderIsNoWorldsAndABadIdFails) {
  auto none = scan_worlds("Hub");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto bad = scan_worlds("../Hub");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "\"../Hub\" can't be used as a name.");
}

}  // namespace
}  // namespace cv::worlds
