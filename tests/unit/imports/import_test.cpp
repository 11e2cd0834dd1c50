// Describing a pasted folder and importing a game folder into a new
// instance, against the loaders' fake.
#include <gtest/gtest.h>

#include <map>

#include "fakes/loader_sites.hpp"
#include "imports/commands.hpp"
#include "installed/ledger.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "net/http.hpp"
#include "play/client_mod.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/progress.hpp"
#include "support/temp_env.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

// Sets up a small game folder outside the launcher's data and runs import_inspect and
// import_instance on it. Inspecting turns pasted text into a candidate; importing makes an
// instance, copies the files in and records where they came from. Loader lookups go to the faked
// sites, which have to be routed before an import starts. Refusals must leave the instances folder
// as it was, and a copy that fails must move the new instance to the trash.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    sites.route();
    test::write_file(game() / "options.txt", "fov:90");
    test::write_file(game() / "saves" / "W" / "level.dat", "level");
    test::write_file(game() / "mods" / "a.jar", "jar");
    // This line is where inspection gets 1.20.1, fabric and 0.14.21 from. The log itself is not
    // copied by an import, as logs stay behind.
    test::write_file(game() / "logs" / "latest.log",
                     "Loading Minecraft 1.20.1 with Fabric Loader 0.14.21\n");
  }
  void TearDown() override {
    net::clear_routes();
    reset_paths_for_tests();
  }

  // The game folder sits one level below "Pack", which lets the tests paste either the outer
  // folder or .minecraft itself.
  fs::path game() const { return env.home() / "elsewhere" / "Pack" / ".minecraft"; }
  std::set<std::string> instances() const { return test::tree(data_dir() / "instances"); }
  // Maps each regular file's path to its bytes, so comparing two results shows a changed, added or
  // removed file in the source.
  std::map<std::string, std::string> source_files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(game()))
      if (entry.is_regular_file()) out[entry.path()] = test::read_file(entry.path());
    return out;
  }

  test::TempEnv env;
  test::LoaderSites sites;
};

// Outer blanks go first, then the quotes, even doubled ones, and a trailing slash does no harm. A
// folder that holds .minecraft leads to that inner folder but lends its own name, "Pack"; pasting
// .minecraft directly gives the name ".minecraft".
TEST_F(Import, InspectTakesThePastedFolderAsThePlayerMeantIt) {
  fs::path pack = game().parent_path();
  struct Case {
    std::string pasted;
    std::string path;
    std::string name;
  } cases[] = {
      {"  \"" + pack.string() + "\"  ", game().string(), "Pack"},
      {"\"\"" + pack.string() + "/\"", game().string(), "Pack"},
      {game().string(), game().string(), ".minecraft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    auto found = import_inspect(c.pasted);
    ASSERT_TRUE(found) << found.error().message;
    // The numbers are one mod, a.jar, and one world, W; the false says that no instance was
    // imported from here yet.
    EXPECT_EQ(write_value(*found), write_value(ImportCandidate{
                                       c.path, c.name, "A folder", "1.20.1", "fabric", "0.14.21",
                                       1, 1, false}));
  }

  test::write_file(env.home() / "with space" / "saves" / "x", "");
  auto spaced = import_inspect("\" " + (env.home() / "with space").string() + "\"");
  EXPECT_FALSE(spaced) << "a blank inside the quotes stays part of the path";
  auto bare = import_inspect((env.home() / "with space").string());
  ASSERT_TRUE(bare);
  // saves holds a plain file and no world folder, so the world count is 0. Without a log the
  // version and loader stay empty.
  EXPECT_EQ(write_value(*bare), write_value(ImportCandidate{(env.home() / "with space").string(),
                                                            "with space", "A folder", "", "", "",
                                                            0, 0, false}));

  // "elsewhere" is refused although a game folder lies two levels below it at Pack/.minecraft: the
  // search does not go that deep.
  for (std::string pasted : {std::string(), std::string("/"), (env.home() / "elsewhere").string()}) {
    auto refused = import_inspect(pasted);
    ASSERT_FALSE(refused) << pasted;
    EXPECT_EQ(refused.error().message,
              "That folder doesn't look like a Minecraft game folder: it needs options.txt, saves "
              "or mods inside.");
  }
}

TEST_F(Import, CopiesTheFolderIntoANewInstanceThatRemembersIt) {
  // Taken before the import and compared at the end, to show that importing leaves the source
  // unchanged.
  auto before = source_files();
  test::ProgressRecorder progress;
  auto made = import_instance(game().string(), "Pack", "1.20.1", "vanilla", "0.14.21");
  ASSERT_TRUE(made) << made.error().message;
  std::string id = (*made)["id"];
  // A loader version was passed in, but a vanilla instance drops it.
  EXPECT_EQ((*made)["loader_version"], "");
  EXPECT_EQ((*made)["origin"], game().string());
  auto stored = mc::load_instance(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->origin, game().string());
  EXPECT_EQ(stored->name, "Pack");
  EXPECT_EQ(test::tree(*mc::game_dir(id)),
            (std::set<std::string>{"mods/", "mods/a.jar", "options.txt", "saves/", "saves/W/",
                                   "saves/W/level.dat"}));
  // The total of 3 counts a.jar, options.txt and level.dat, not the log left behind. With fewer
  // than 64 files there is one copying report, then "Ready" with both numbers at 0.
  EXPECT_EQ(progress.all(),
            (std::vector<ordered_json>{
                {{"done", 0}, {"id", id}, {"stage", "Copying files"}, {"total", 3}},
                {{"done", 0}, {"id", id}, {"stage", "Ready"}, {"total", 0}}}));
  EXPECT_EQ(source_files(), before);

  auto again = import_inspect(game().string());
  ASSERT_TRUE(again);
  // The stored origin equals this folder's path, which is how a second look recognises it.
  EXPECT_TRUE(again->imported);
}

TEST_F(Import, AFittingFabricInstanceGetsTheClientModLikeEveryNewOne) {
  auto made = import_instance(game().string(), "Pack", "1.21.11", "fabric", "0.16.14");
  ASSERT_TRUE(made) << made.error().message;
  std::string id = (*made)["id"];
  fs::path mods = *mc::game_dir(id) / "mods";
  // The client mod is added beside the copied a.jar and does not replace the player's mods.
  EXPECT_EQ(test::tree(mods), (std::set<std::string>{"a.jar", "corvane-client.jar"}));
  auto carried = play::client_mod_archive();
  EXPECT_EQ(test::read_file(mods / "corvane-client.jar"), std::string(carried.begin(), carried.end()));
  // The ledger is keyed by file name and lists the client mod alone; the copied a.jar gets no
  // entry.
  EXPECT_TRUE(installed::load_content_ledger(id) ==
              (installed::ContentLedger{
                  {"corvane-client.jar", {"corvane", "client", "Corvane Client", "", "0.1.0"}}}));
}

TEST_F(Import, PicksTheNewestLoaderBuildOrRefusesBeforeMakingAnything) {
  sites.serve_loader_list(false, "1.20.1",
                          R"([{"loader": {"version": "0.16.9"}}, {"loader": {"version": "0.15.0"}}])");
  // An empty list is a valid answer that offers no build, which leads to the Fabric refusal below.
  sites.serve_loader_list(false, "1.21.1", "[]");
  auto made = import_instance(game().string(), "Pack", "1.20.1", "fabric", "");
  ASSERT_TRUE(made) << made.error().message;
  // An empty loader version asks for a lookup. 0.16.9 is both the first entry and the highest, so
  // either way of choosing passes.
  EXPECT_EQ((*made)["loader_version"], "0.16.9");
  auto kept = import_instance(game().string(), "Pack", "1.20.1", "fabric", "0.14.21");
  ASSERT_TRUE(kept) << kept.error().message;
  // A version that is given is kept as it is, even though the served list does not contain
  // 0.14.21.
  EXPECT_EQ((*kept)["loader_version"], "0.14.21");

  // Taken after the two successful imports, so each refusal is measured against a folder that
  // already holds instances.
  auto listed = instances();
  struct Case {
    std::string path, version, loader, error;
  } cases[] = {
      {game().string(), "1.21.1", "fabric", "Fabric has no build for Minecraft 1.21.1."},
      {game().string(), "", "vanilla", "Pick the Minecraft version it runs."},
      {(env.home() / "gone").string(), "1.20.1", "vanilla",
       "That folder isn't there any more, or isn't a Minecraft game folder."},
      {game().string(), "1.20.1", "fabricc", "Pick a mod loader."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The unknown loader gets a version, so its refusal can't come from a missing build and has to
    // come from the name.
    auto refused = import_instance(c.path, "Pack", c.version, c.loader, c.loader == "fabricc" ? "1" : "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
    EXPECT_EQ(instances(), listed);
  }
}

TEST_F(Import, AFailedCopyPutsTheNewInstanceInTheTrash) {
  // Has to be in place before the import, which moves the failed instance to the trash during the
  // call.
  test::FakeTrash trash(env.root() / "bin");
  test::make_unlistable_folder(game() / "config");
  test::ProgressRecorder progress;
  auto made = import_instance(game().string(), "Pack", "1.20.1", "vanilla", "");
  // Cleared before the first ASSERT, which could otherwise end the test with the deep tree still
  // there.
  test::remove_deep_tree(game() / "config");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "File name too long (os error 36)");
  ASSERT_EQ(trash.trashed().size(), 1u);
  // The parent is the instances folder, so the instance went to the trash as a whole and not just
  // its game folder.
  EXPECT_EQ(trash.trashed()[0].parent_path(), data_dir() / "instances");
  EXPECT_EQ(instances(), std::set<std::string>{});
  // Listing fails before the first copying report, so "Stopped" is the one event sent.
  ASSERT_EQ(progress.all().size(), 1u);
  EXPECT_EQ(progress.all()[0]["stage"], "Stopped");
}

}  // namespace
}  // namespace cv::imports
