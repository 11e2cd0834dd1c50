// The export's file name, its index for an instance with nothing to list,
// a catalogue that refuses, and the configuration walk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "packs/commands.hpp"
#include "fakes/modrinth.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/zip.hpp"
#include "base/zip_writer.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "net/http.hpp"
#include "packs/export.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

TEST(PackFileStem, OnlyPlainCharactersStay) {
  struct Case {
    std::string name, stem;
  } cases[] = {
      {"Sky & Stone #3", "Sky _ Stone _3"},
      {"  Spaced out  ", "Spaced out"},
      {"mod_pack.v2", "mod_pack_v2"},
      {"Café", "Caf_"},
      {"日本", "__"},
      {"a-b c", "a-b c"},
      {"../up", "___up"},
      {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) EXPECT_EQ(pack_file_stem(c.name), c.stem) << c.name;
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
    modrinth.route();
  }
  void TearDown() override {
    net::clear_routes();
    reset_paths_for_tests();
  }
  test::TempEnv env;
  test::ModrinthFake modrinth;
};

TEST_F(Export, NothingToListAsksNothingAndNamesOnlyMinecraft) {
  auto made = mc::new_instance("   ", "1.20.1", "vanilla", "");
  ASSERT_TRUE(made) << made.error().message;
  made->name = " \t ";
  ASSERT_TRUE(mc::save_instance(*made));
  fs::create_directories(*mc::game_dir(made->id) / "mods");
  auto path = export_mrpack(made->id, false);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, (env.home() / "Downloads" / (made->id + ".mrpack")).string());
  EXPECT_EQ(modrinth.server().requests().size(), 0u);
  EXPECT_EQ(test::zip_names(*path), std::vector<std::string>{"modrinth.index.json"});
  EXPECT_EQ(read_zip_text(*path, "modrinth.index.json"),
            R"({
  "dependencies": {
    "minecraft": "1.20.1"
  },
  "files": [],
  "formatVersion": 1,
  "game": "minecraft",
  "name": ")" + made->id + R"(",
  "summary": "Shared from the Corvane Launcher",
  "versionId": "1.0.0"
})");
}

TEST_F(Export, ARefusingCatalogueMakesEveryFileAnOverride) {
  auto made = mc::new_instance("Quilted", "1.21", "quilt", "0.26.0");
  ASSERT_TRUE(made);
  modrinth.add_version({.id = "v1", .project_id = "p1",
                        .files = {{.filename = "known.jar", .content = "known"}}});
  // Every file of the folders is packed whatever its name; not what is
  // switched off, below a sub-folder, or a download an install waits for.
  struct Case {
    const char* path;
    bool packed;
  } cases[] = {
      {"mods/known.jar", true},
      {"mods/notes.txt", true},
      {"mods/old-forge.zip", true},
      {"mods/C.JAR", true},
      {"shaderpacks/s.zip", true},
      {"shaderpacks/s.zip.txt", true},
      {"resourcepacks/wrong.jar", true},
      {"mods/off.jar.disabled", false},
      {"mods/sub/inner.jar", false},
      {"mods/.w.jar.0123456789abcdef.download", false},
      {"shaderpacks/.s.zip.0123456789abcdef.download", false},
  };
  const fs::path game = *mc::game_dir(made->id);
  std::set<std::string> packed{"modrinth.index.json"};
  for (const auto& c : cases) {
    test::write_file(game / c.path, c.path == std::string("mods/known.jar") ? "known" : c.path);
    if (c.packed) packed.insert(std::string("overrides/") + c.path);
  }
  // A link to a file goes as the file; a link to a folder is passed over.
  test::write_file(game / "elsewhere" / "linked.jar", "linked");
  fs::create_symlink(game / "elsewhere" / "linked.jar", game / "mods" / "linked.jar");
  fs::create_directory_symlink(game / "elsewhere", game / "mods" / "folder.jar");
  packed.insert("overrides/mods/linked.jar");
  modrinth.answer("/v2/version_files", 503, "{}");
  auto path = export_mrpack(made->id, false);
  ASSERT_TRUE(path) << path.error().message;
  auto names = test::zip_names(*path);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), packed);
  EXPECT_EQ(names.size(), packed.size());
  EXPECT_EQ(read_zip_text(*path, "overrides/mods/notes.txt"), "mods/notes.txt");
  json index = json::parse(*read_zip_text(*path, "modrinth.index.json"));
  EXPECT_EQ(index["dependencies"], json({{"minecraft", "1.21"}, {"quilt-loader", "0.26.0"}}));
  EXPECT_EQ(index["files"], json::array());

  modrinth.answer("/v2/version_files", 200, "not json");
  EXPECT_EQ(export_mrpack(made->id, false).error().message, "error decoding response body");
  EXPECT_EQ(test::tree(env.home() / "Downloads"), std::set<std::string>{"Quilted.mrpack"});
}

TEST(AddFolderToPack, EveryFileAtAnyDepthAndNoLoops) {
  test::TempEnv env;
  fs::path game = env.root() / "game";
  test::write_file(game / "config" / "a.toml", "a");
  test::write_file(game / "config" / "deep" / "er" / "b.json", "b");
  fs::create_directories(game / "config" / "empty");
  fs::create_symlink(game / "config", game / "config" / "deep" / "loop");
  fs::create_symlink(game / "config" / "a.toml", game / "config" / "link.toml");
  fs::path out = env.root() / "out.zip";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    auto writer = open_zip_writer(fd, 6);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(add_folder_to_pack(writer->get(), game, game / "config", "overrides/"));
    ASSERT_TRUE(add_folder_to_pack(writer->get(), game, game / "missing", "overrides/"));
    ASSERT_TRUE(close_zip_writer(writer->get()));
  }
  ::close(fd);
  auto names = test::zip_names(out);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"overrides/config/a.toml", "overrides/config/deep/er/b.json",
                                   "overrides/config/link.toml"}));
  EXPECT_EQ(read_zip_text(out, "overrides/config/link.toml"), "a");
}

}  // namespace
}  // namespace cv::packs
