// The screenshot commands: one list over all instances, and deleting,
// opening and showing one.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "shots/commands.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/outcome.hpp"
#include "support/temp_env.hpp"

namespace cv::shots {
namespace {

namespace fs = std::filesystem;

// Gives each test three saved instances, "first", "second" and "empty", in a temporary
// environment. As a member, env is built before SetUp and destroyed after TearDown, so both path
// resets happen while it is in place.
class ShotCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    for (auto [id, created] : {std::pair{"first", 2}, {"second", 1}, {"empty", 0}}) {
      mc::Instance instance;
      instance.id = id;
      instance.name = std::string("The ") + id;
      instance.created = created;
      ASSERT_TRUE(mc::save_instance(instance));
    }
  }
  void TearDown() override { reset_paths_for_tests(); }

  // Dereferences the result of game_dir unchecked, so pass only ids it accepts.
  fs::path shots(const std::string& id) { return *mc::game_dir(id) / "screenshots"; }
  void shot(const std::string& id, const std::string& file, std::int64_t time,
            std::string bytes = "png") {
    // The bytes go in before the time is set, because writing a file moves its modification time
    // to now.
    test::write_file(shots(id) / file, bytes);
    test::set_modified(shots(id) / file, time);
  }

  test::TempEnv env;
};

// Newest first: 300, 300, 200, 100, then the negative time. Shot.PNG and c.jpg share 300, and
// "first" comes before "second" there because ties fall back to the order of the instances.
TEST_F(ShotCommands, NewestFirstAcrossInstancesTiesInInstanceOrder) {
  shot("first", "a.png", 100);
  shot("first", "Shot.PNG", 300, "bigger bytes");
  shot("second", "c.jpg", 300);
  shot("second", "d.JPEG", 200);
  // A time before 1970 still sorts last but is reported as 0, not as a negative number.
  shot("second", "old.jpg", -5);
  // These carry the newest time of all, so one slipping through would head the list. The bare
  // "png" has no extension, which shows that the ending counts and not the letters.
  for (const char* left_out : {"anim.gif", "pic.webp", "notes.txt", "png"}) shot("first", left_out, 999);
  // This instance has a game folder but no screenshots folder. It must add nothing and must not
  // make the whole listing fail.
  fs::create_directories(*mc::game_dir("empty"));

  auto listed = list_screenshots();
  ASSERT_TRUE(listed);
  // Comparing the dumped text pins the field names and their order too. The size is a byte count:
  // "bigger bytes" gives 12, the default "png" gives 3.
  EXPECT_EQ(write_value(*listed).dump(),
            R"([{"instance":"first","instance_name":"The first","file":"Shot.PNG","modified":300,"size":12},)"
            R"({"instance":"second","instance_name":"The second","file":"c.jpg","modified":300,"size":3},)"
            R"({"instance":"second","instance_name":"The second","file":"d.JPEG","modified":200,"size":3},)"
            R"({"instance":"first","instance_name":"The first","file":"a.png","modified":100,"size":3},)"
            R"({"instance":"second","instance_name":"The second","file":"old.jpg","modified":0,"size":3}])");
}

// The steps build on each other: a.png is opened while it exists and trashed afterwards, and the
// last row of the refusal table needs it gone.
TEST_F(ShotCommands, DeleteOpenAndRevealReachTheDesktop) {
  shot("first", "a.png", 100);
  shot("first", "b.jpg", 100);
  shot("first", "notes.txt", 100);
  // Neither fake is passed to the commands, so both must be alive before the first command runs.
  test::FakeTrash trash(env.root() / "bin");
  test::FakeOpener opener;

  EXPECT_EQ(test::outcome(open_screenshot("first", "a.png")), "ok");
  EXPECT_EQ(test::outcome(reveal_screenshot("first", "b.jpg")), "ok");
  EXPECT_EQ(opener.opened(), std::vector<std::string>{(shots("first") / "a.png").string()});
  EXPECT_EQ(opener.revealed(), std::vector<fs::path>{shots("first") / "b.jpg"});

  EXPECT_EQ(test::outcome(delete_screenshot("first", "a.png")), "ok");
  EXPECT_EQ(trash.trashed(), std::vector<fs::path>{shots("first") / "a.png"});
  // The bytes can still be read in the bin, so deleting moves the file and doesn't erase it.
  EXPECT_EQ(test::read_file(trash.in_bin(0)), "png");
  // From here the fake turns down b.jpg. The code it returns ends up in the sentence, and the
  // picture has to stay where it was.
  trash.refuse(shots("first") / "b.jpg");
  EXPECT_EQ(test::outcome(delete_screenshot("first", "b.jpg")), "Couldn't move it to the Trash (code 5).");
  EXPECT_TRUE(fs::exists(shots("first") / "b.jpg"));

  struct Case {
    const char* instance;
    const char* file;
    const char* sentence;
  } refused[] = {
      {"../first", "a.png", "\"../first\" can't be used as a name."},
      {"first", "../a.png", "Refused the file name ../a.png."},
      {"first", "notes.txt", "That isn't a screenshot."},
      {"first", "a.png", "That screenshot isn't there any more."},
  };
  // All three commands give the same sentence for the same bad input, so they share one set of
  // checks in effect.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(test::outcome(delete_screenshot(c.instance, c.file)), c.sentence);
    EXPECT_EQ(test::outcome(open_screenshot(c.instance, c.file)), c.sentence);
    EXPECT_EQ(test::outcome(reveal_screenshot(c.instance, c.file)), c.sentence);
  }
  // The counts are unchanged since before the table: no refused request got as far as the desktop,
  // and the refused b.jpg isn't counted as trashed.
  EXPECT_EQ(trash.trashed().size(), 1u);
  EXPECT_EQ(opener.opened().size(), 1u);
  EXPECT_EQ(opener.revealed().size(), 1u);
}

// Opening follows the link and so refuses one that leaves the folder. Revealing and deleting work
// on the link itself, which does lie in the folder.
TEST_F(ShotCommands, ALinkOutIsNeverOpenedButCanBeTrashed) {
  test::write_file(env.root() / "secret.png", "outside");
  fs::create_directories(shots("first"));
  fs::create_symlink(env.root() / "secret.png", shots("first") / "out.png");
  test::FakeTrash trash(env.root() / "bin");
  test::FakeOpener opener;

  EXPECT_EQ(test::outcome(open_screenshot("first", "out.png")),
            "That screenshot isn't there any more.");
  EXPECT_TRUE(opener.opened().empty());
  EXPECT_EQ(test::outcome(reveal_screenshot("first", "out.png")), "ok");
  EXPECT_EQ(opener.revealed(), std::vector<fs::path>{shots("first") / "out.png"});
  EXPECT_EQ(test::outcome(delete_screenshot("first", "out.png")), "ok");
  EXPECT_EQ(trash.trashed(), std::vector<fs::path>{shots("first") / "out.png"});
  // The link was moved as a link; the picture it points to keeps its place and its bytes.
  EXPECT_TRUE(fs::is_symlink(trash.in_bin(0)));
  EXPECT_EQ(test::read_file(env.root() / "secret.png"), "outside");
  // A link whose picture is gone can go too.
  fs::create_symlink("nowhere.png", shots("first") / "gone.png");
  EXPECT_EQ(test::outcome(delete_screenshot("first", "gone.png")), "ok");
  // symlink_status looks at the link itself. A plain exists() follows it and would be false for
  // this dangling link even if nothing had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(shots("first") / "gone.png")));
}

}  // namespace
}  // namespace cv::shots
