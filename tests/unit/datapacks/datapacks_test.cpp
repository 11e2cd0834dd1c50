// Data packs of an instance's worlds: the listed items, their ids, switching
// one and removing one.
#include <gtest/gtest.h>

#include <filesystem>

#include "datapacks/commands.hpp"
#include "datapacks/datapacks.hpp"
#include "mc/running_games.hpp"
#include "support/files.hpp"
#include "support/instance_env.hpp"
#include "support/outcome.hpp"

namespace cv::datapacks {
namespace {

namespace fs = std::filesystem;

// The test framework builds a new fixture for each test, so every test starts with an instance of
// its own and without a saves folder.
class DataPacks : public ::testing::Test {
 protected:
  // Only puts the path together; nothing is created until a test writes below it.
  fs::path packs(const std::string& world) const { return env.game() / "saves" / world / "datapacks"; }
  // file, enabled and title of each listed item, in order.
  std::vector<std::string> listed() {
    // The message is read only when the check fails, which matters because a result that holds a
    // value has no error to ask for. On failure the loop below runs over an empty list.
    auto items = list_datapacks(env.id());
    EXPECT_TRUE(items) << items.error().message;
    std::vector<std::string> out;
    for (const auto& item : items.value_or(std::vector<installed::InstalledItem>{}))
      out.push_back(item.file + (item.enabled ? " on " : " off ") + item.title);
    return out;
  }
  // The worlds in the order the saves folder lists them.
  std::vector<std::string> worlds_in_listing_order() const {
    // Throws if there is no saves folder, so worlds have to be written before this is called.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(env.game() / "saves"))
      out.push_back(entry.path().filename().string());
    return out;
  }

  test::InstanceEnv env;
};

TEST_F(DataPacks, ItemsHaveTheContentListShape) {
  test::write_file(packs("My World") / "Speed.zip.disabled", "zip");
  auto items = list_datapacks(env.id());
  ASSERT_TRUE(items) << items.error().message;
  // Compared as text, which pins the names and the order of the members as well as the values. The
  // file keeps both endings, the title loses them, and the world shows up again in the
  // description.
  EXPECT_EQ(write_value(*items).dump(),
            R"([{"file":"My World/Speed.zip.disabled","kind":"datapack","enabled":false,)"
            R"("title":"Speed","icon":"","version":"","source":"","project":"",)"
            R"("description":"In My World","authors":""}])");
}

TEST_F(DataPacks, ListingTitlesAndOrder) {
  EXPECT_EQ(listed(), std::vector<std::string>{});  // no "saves" folder
  test::write_file(env.game() / "saves" / "W" / "level.dat", "");
  test::write_file(packs("W") / "b-pack.zip", "");
  test::write_file(packs("W") / "Alpha.zip.disabled", "");
  // Repeated endings are all taken off for the title: first each ".disabled", then each ".zip",
  // which leaves "c".
  test::write_file(packs("W") / "c.zip.zip.disabled.disabled", "");
  // Ends in ".zip", so it counts as switched on. Once ".zip" is off, the ".disabled" that is then
  // at the end stays in the title.
  test::write_file(packs("W") / "d.disabled.zip", "");
  fs::create_directories(packs("W") / "Folder pack");
  test::write_file(packs("W") / "\xC3\x89lan.zip", "");
  // No "level.dat": its packs count all the same.
  test::write_file(packs("no level") / "zeta", "");
  // A plain file beside the worlds is passed over and doesn't make the listing fail.
  test::write_file(env.game() / "saves" / "a file", "");
  // Sorted by title across all worlds, not world by world, and without regard to the case of ASCII
  // letters: by bytes "Folder pack" would come before "b-pack". The accented title starts with
  // byte C3, which is above 'z', so it comes after "zeta".
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "W/Alpha.zip.disabled off Alpha", "W/b-pack.zip on b-pack",
                          "W/c.zip.zip.disabled.disabled off c", "W/d.disabled.zip on d.disabled",
                          "W/Folder pack on Folder pack", "no level/zeta on zeta",
                          "W/\xC3\x89lan.zip on \xC3\x89lan"}));
}

TEST_F(DataPacks, EqualTitlesKeepTheWorldsListingOrder) {
  // The three titles differ only in case and therefore tie, so the sort must keep the order in
  // which the worlds were read.
  test::write_file(packs("First") / "shared.zip", "");
  fs::create_directories(packs("Second") / "Shared");
  test::write_file(packs("Third") / "SHARED.zip.disabled", "");
  std::vector<std::string> expected;
  // That order is the file system's choice, so the expected list is built from the same listing
  // instead of being written down.
  for (const auto& world : worlds_in_listing_order()) {
    if (world == "First") expected.push_back("First/shared.zip on shared");
    if (world == "Second") expected.push_back("Second/Shared on Shared");
    if (world == "Third") expected.push_back("Third/SHARED.zip.disabled off SHARED");
  }
  EXPECT_EQ(listed(), expected);
  auto items = list_datapacks(env.id());
  ASSERT_TRUE(items);
  for (const auto& item : *items)
    EXPECT_EQ(item.description, "In " + item.file.substr(0, item.file.find('/')));
}

TEST_F(DataPacks, IdsNameAWorldAndAPack) {
  struct Case {
    const char* instance;
    const char* id;
    // An id is split at its first slash, so "W/sub/p.zip" asks for a pack named "sub/p.zip" and is
    // refused. The missing slash is noticed before the instance name is looked at, which is why
    // "a/b" with "p.zip" is an unknown pack. The sentences end in a full stop of their own: "..."
    // is the name ".." and a stop, and a lone "." means an empty name.
    const char* answer;  // the path below the game directory, or the sentence
  } cases[] = {
      {"box", "W/p.zip", "saves/W/datapacks/p.zip"},
      {"box", "W/p.zip.disabled", "saves/W/datapacks/p.zip.disabled"},
      {"box", "p.zip", "Unknown data pack."},
      {"a/b", "p.zip", "Unknown data pack."},
      {"a:b", "W/p.zip", "\"a:b\" can't be used as a name."},
      {"box", "W/sub/p.zip", "Refused the file name sub/p.zip."},
      {"box", ".W/p.zip", "Refused the file name .W."},
      {"box", "W/.p.zip", "Refused the file name .p.zip."},
      {"box", "W/..", "Refused the file name ..."},
      {"box", "/p.zip", "Refused the file name ."},
      {"box", "W/", "Refused the file name ."},
      {"box", "W\\x/p.zip", "Refused the file name W\\x."},
  };
  for (const auto& c : cases) {
    // None of these packs exist on disk: a path is the answer for a well-formed id, not a sign
    // that the pack is there.
    auto path = datapack_path(c.instance, c.id);
    std::string got = path ? fs::relative(*path, env.game()).string() : path.error().message;
    EXPECT_EQ(got, c.answer) << c.instance << " " << c.id;
  }
}

TEST_F(DataPacks, TogglingSwitchesBackAndNeverReplaces) {
  test::write_file(packs("W") / "p.zip", "pack");
  fs::create_directories(packs("W") / "folder");
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/p.zip")), "ok");
  EXPECT_EQ(test::read_file(packs("W") / "p.zip.disabled"), "pack");
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/p.zip.disabled")), "ok");
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/folder")), "ok");
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/folder.disabled")), "ok");
  // After switching files and folders there and back, only the two original names are left.
  EXPECT_EQ(test::tree(packs("W")), (std::set<std::string>{"p.zip", "folder/"}));

  // Now both names are taken, so switching in either direction would have to replace the other
  // copy.
  test::write_file(packs("W") / "p.zip.disabled", "older copy");
  const std::string taken = "Couldn't switch it: File exists (os error 17).";
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/p.zip")), taken);
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/p.zip.disabled")), taken);
  // The target name is still taken, yet the answer is the sentence about closing the game: the
  // running game is checked before the rename is tried.
  mc::add_running_game({env.id(), 1});
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/p.zip")),
            "Couldn't switch it. Close Minecraft first if it's running.");
  // Needed for the last toggle below, which must get as far as the missing file.
  mc::remove_running_game(env.id());
  // Three refused switches later both copies still have their own content.
  EXPECT_EQ(test::read_file(packs("W") / "p.zip"), "pack");
  EXPECT_EQ(test::read_file(packs("W") / "p.zip.disabled"), "older copy");
  EXPECT_EQ(test::outcome(toggle_datapack(env.id(), "W/gone.zip")),
            "Couldn't switch it: No such file or directory (os error 2).");
}

TEST_F(DataPacks, RemovingDeletesForGoodButNeverThroughALink) {
  test::write_file(packs("W") / "folder" / "data" / "x.json", "{}");
  test::write_file(packs("W") / "p.zip", "pack");
  const fs::path outside = env.root() / "shared packs" / "kept";
  test::write_file(outside / "pack.mcmeta", "{}");
  // The pack is a link to a folder outside the instance, so a removal that followed it would
  // delete files that don't belong to this world.
  fs::create_directory_symlink(outside, packs("W") / "linked");
  const std::string sentence = "Couldn't remove it. Close Minecraft first if it's running.";
  struct Case {
    const char* id;
    const char* answer;
  } cases[] = {
      {"W/folder", "ok"}, {"W/p.zip", "ok"}, {"W/linked", "ok"},
      {"W/p.zip", sentence.c_str()}, {"W/missing", sentence.c_str()},
  };
  for (const auto& c : cases) EXPECT_EQ(test::outcome(remove_datapack(env.id(), c.id)), c.answer) << c.id;
  // Empty means that the link itself is gone too, while the check below shows that its target is
  // untouched.
  EXPECT_TRUE(fs::is_empty(packs("W")));
  EXPECT_EQ(test::read_file(outside / "pack.mcmeta"), "{}");
}

}  // namespace
}  // namespace cv::datapacks
