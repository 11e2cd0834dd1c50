/*
 * Checks how the mods, resource packs and shader packs of one instance become a list of items. The
 * tests put files into the game folder, some with metadata and some without, save a ledger where
 * they need one, and compare what list_installed returns. An item draws on three sources: its
 * ledger entry, the metadata in the file and the file name. A ledger that can't be read doesn't
 * stop the listing, but a refused instance name does.
 */
#include <gtest/gtest.h>

#include "fakes/zip_maker.hpp"
#include "installed/description.hpp"
#include "installed/ledger.hpp"
#include "installed/listing.hpp"
#include "mc/instance.hpp"
#include "play/client_mod.hpp"
#include "support/files.hpp"
#include "support/instance_env.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

class Listing : public ::testing::Test {
 protected:
  void fabric_jar(const fs::path& path, const std::string& meta) {
    fs::create_directories(path.parent_path());
    test::write_zip(path, {{"fabric.mod.json", meta}});
  }
  std::vector<InstalledItem> list() {
    // The instance is addressed as "box", though env is built without a name. After a failure the
    // test goes on with an empty list, so the error is recorded and nothing reads a missing value.
    auto items = list_installed("box");
    EXPECT_TRUE(items) << items.error().message;
    return items ? *items : std::vector<InstalledItem>{};
  }
  // The pointer leads into items, so the caller has to keep that list in a variable for as long as
  // it uses the result.
  const InstalledItem* find(const std::vector<InstalledItem>& items, const std::string& file) {
    for (const auto& item : items)
      if (item.file == file) return &item;
    return nullptr;
  }

  test::InstanceEnv env;
  // Members are initialised in the order they are declared, so env has to stay above this line.
  fs::path game = env.game();
};

TEST_F(Listing, TitlesFromTheLedgerThenTheFileThenTheName) {
  fabric_jar(game / "mods" / "named.jar", R"({"id": "n", "name": "Own Name", "version": "1.2",
             "description": "Does things", "authors": ["Ann"]})");
  fabric_jar(game / "mods" / "recorded.jar", R"({"id": "r", "name": "Own", "version": "9"})");
  fabric_jar(game / "mods" / "blank.jar", R"({"id": "b", "name": "Blank Own"})");
  // The title of a file without metadata comes from its name. Here .disabled goes first, then one
  // .jar and one .zip, which leaves plain.jar; the inner .jar stays. Foo.JAR keeps its ending, as
  // the endings are cut in lower case only.
  test::write_file(game / "mods" / "plain.jar.zip.jar.disabled", "no archive");
  test::write_file(game / "mods" / "Foo.JAR", "no archive");
  test::write_file(game / "mods" / "X.JAR.DISABLED", "not listed");
  test::write_file(game / "mods" / "readme.txt", "not listed");
  test::write_file(game / "mods" / "old.zip", "not listed");
  test::write_file(game / "mods" / "a.jar.disabled.txt", "not listed");
  // The same name is passed over in mods but listed here, as the check for a .jar ending holds for
  // mods only.
  test::write_file(game / "resourcepacks" / "readme.txt", "listed");
  test::write_file(game / "resourcepacks" / "Folder Pack.zip.disabled" / "pack.mcmeta",
                   R"({"pack": {"description": "inside"}})");
  // A folder is listed like a file if its name fits, and its title loses the ending too.
  fs::create_directories(game / "mods" / "folder.jar");
  // Downloads an install still waits for (or a killed one left) are no content.
  test::write_file(game / "mods" / ".w.jar.0123456789abcdef.download", "waiting");
  test::write_file(game / "resourcepacks" / ".p.zip.0123456789abcdef.download", "waiting");
  test::write_file(game / "shaderpacks" / ".s.zip.0123456789abcdef.download.part", "arriving");
  // A filled ledger field wins over the file's own, so recorded.jar shows version 2.0 and not 9.
  // The empty title of blank.jar falls back to the one in its metadata, the switched-off file is
  // found under its key without .disabled, and gone.jar has no file and so gives no item.
  ASSERT_TRUE(save_content_ledger(
      "box", {{"recorded.jar", {"modrinth", "PROJ", "Ledger Title", "https://i/x.png", "2.0"}},
              {"blank.jar", {"modrinth", "B", "", "", ""}},
              {"plain.jar.zip.jar", {"curseforge", "77", "", "", "3"}},
              {"gone.jar", {"modrinth", "G", "Gone", "", ""}}}));

  const std::vector<std::vector<std::string>> expected = {
      // file, kind, enabled, title, icon, version, source, project, description, authors
      {"blank.jar", "mod", "true", "Blank Own", "", "", "modrinth", "B", "", ""},
      {"folder.jar", "mod", "true", "folder", "", "", "", "", "", ""},
      {"Folder Pack.zip.disabled", "resourcepack", "false", "Folder Pack", "", "", "", "", "", ""},
      {"Foo.JAR", "mod", "true", "Foo.JAR", "", "", "", "", "", ""},
      {"recorded.jar", "mod", "true", "Ledger Title", "https://i/x.png", "2.0", "modrinth", "PROJ",
       "", ""},
      {"named.jar", "mod", "true", "Own Name", "", "1.2", "", "", "Does things", "Ann"},
      {"plain.jar.zip.jar.disabled", "mod", "false", "plain.jar", "", "3", "curseforge", "77", "",
       ""},
      {"readme.txt", "resourcepack", "true", "readme.txt", "", "", "", "", "", ""},
  };
  std::vector<std::vector<std::string>> got;
  for (const auto& item : list())
    got.push_back({item.file, item.kind, item.enabled ? "true" : "false", item.title, item.icon,
                   item.version, item.source, item.project, item.description, item.authors});
  EXPECT_EQ(got, expected);
}

TEST_F(Listing, SortsByFullyLowerCasedTitlesKeepingTheOrderOfEqualOnes) {
  // Mods come before packs, so Alpha is met before alpha; ASCII-only
  // lowering would put "\u00c9B" before "\u00e9a".
  fabric_jar(game / "mods" / "one.jar", R"({"name": "beta"})");
  fabric_jar(game / "mods" / "two.jar", R"({"name": "Alpha"})");
  // The literal is split because a hex escape takes in every hex digit that follows, and B is one.
  // The same goes for the "a" after \xA9 below.
  fabric_jar(game / "mods" / "three.jar", "{\"name\": \"\xC3\x89" "B\"}");
  test::write_file(game / "resourcepacks" / "alpha", "");
  test::write_file(game / "shaderpacks" / "\xC3\xA9" "a.zip", "");
  test::write_file(game / "shaderpacks" / "Zed.zip", "");
  std::vector<std::string> titles;
  for (const auto& item : list()) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "alpha", "beta", "Zed",
                                              "\xC3\xA9" "a", "\xC3\x89" "B"}));
}

TEST_F(Listing, TheClientModShowsItsEntryAndItsOwnMetadata) {
  ASSERT_TRUE(play::write_client_mod("box"));
  auto items = list();
  const auto* client = find(items, "corvane-client.jar");
  // Stops the test here, as the lines below read through the pointer.
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->title, "Corvane Client");
  EXPECT_EQ(client->version, "0.1.0");
  EXPECT_EQ(client->source, "corvane");
  EXPECT_EQ(client->project, "client");
  auto own = describe_content_file(game / "mods" / "corvane-client.jar", "mod");
  // Checked before the comparison, which two empty icons would pass as well.
  EXPECT_TRUE(client->icon.starts_with("data:image/png;base64,"));
  EXPECT_EQ(client->icon, own.icon);
  EXPECT_EQ(client->description, own.description);
}

TEST_F(Listing, NothingToListAndARefusedInstance) {
  EXPECT_TRUE(list().empty());
  // With a broken ledger and an empty jar only the file name is left to give a title, so m.jar
  // becomes "m".
  test::write_file(env.folder() / "content.json", "{broken");
  test::write_file(game / "mods" / "m.jar", "");
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].title, "m");

  auto refused = list_installed("a:b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"a:b\" can't be used as a name.");
}

}  // namespace
}  // namespace cv::installed
