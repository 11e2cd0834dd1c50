/*
 * Exercises the life of a game instance on disk: the name and id derived from what was typed, the
 * folder and record that creation writes, the busy mark held meanwhile, and the delete through the
 * trash. The naming tests call plain functions; the others share a fixture that swaps the trash
 * for a stub recording each path it gets. Creation turns a display name into an id base, picks a
 * free id from it and hands back the record, which the tests then compare with what is found on
 * disk. Refusals are compared by their full sentence, so rewording a message means changing it
 * here too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/commands.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "platform/trash.hpp"
#include "play/client_mod.hpp"
#include "mc/running_games.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// Each row runs the two steps in order: typed text to display name, then display name to id base.
// A blank name falls back to the loader's label and the version, so "Fabric 1.21.11" gives
// "fabric-1-21-11". In the id, a run of characters other than a-z and 0-9 becomes one dash and
// dashes at either end go; if nothing remains the base is "instance".
TEST(InstanceNaming, DisplayNameAndIdBase) {
  struct Case {
    const char* given;
    const char* loader;
    const char* version;
    const char* name;
    const char* id;
  };
  const Case cases[] = {
      {"   ", "fabric", "1.21.11", "Fabric 1.21.11", "fabric-1-21-11"},
      {"", "vanilla", "1.20.1", "Minecraft 1.20.1", "minecraft-1-20-1"},
      {"", "neoforge", "1.21.1", "NeoForge 1.21.1", "neoforge-1-21-1"},
      {"\u3000\t My World \n", "quilt", "1", "My World", "my-world"},
      {"!!! ???", "forge", "1", "!!! ???", "instance"},
      {"Мой мир", "forge", "1", "Мой мир", "instance"},
      {"我的世界", "forge", "1", "我的世界", "instance"},
      {"ÄÄÄ Big ÄÄ World Ä", "forge", "1", "ÄÄÄ Big ÄÄ World Ä", "big-world"},
      {"--a--b--", "forge", "1", "--a--b--", "a-b"},
      // Full lower-casing: the Kelvin sign becomes a plain "k".
      {"\u212Aelvin", "forge", "1", "\u212Aelvin", "kelvin"},
  };
  for (const auto& c : cases) {
    std::string name = cv::mc::instance_display_name(c.given, c.loader, c.version);
    EXPECT_EQ(name, c.name) << c.given;
    // The id is built from the name just returned, not from the typed text, which is how a blank
    // name still gets an id of its own.
    EXPECT_EQ(cv::mc::instance_id_base(name), c.id) << c.given;
  }
  const std::string sixty(60, 'a');
  // 47 letters, two spaces and "tail" make 53 characters, so a cut at 48 lands between the two
  // spaces.
  const std::string cut_at_space = std::string(47, 'b') + "  tail";
  EXPECT_EQ(cv::mc::instance_display_name(sixty, "forge", "1"), std::string(48, 'a'));
  // The cut text is not trimmed again: the 48th character is a space.
  EXPECT_EQ(cv::mc::instance_display_name(cut_at_space, "forge", "1"), std::string(47, 'b') + " ");
  // 48 characters, not bytes.
  std::string wide;
  // Each "é" takes two bytes in UTF-8, so a cut by bytes would keep 24 of them instead of 48.
  for (int i = 0; i < 50; ++i) wide += "é";
  std::string kept;
  for (int i = 0; i < 48; ++i) kept += "é";
  EXPECT_EQ(cv::mc::instance_display_name(wide, "forge", "1"), kept);
  // The id keeps 40 characters, and a "-" may end it.
  EXPECT_EQ(cv::mc::instance_id_base(std::string(39, 'x') + " y"), std::string(39, 'x') + "-");
}

// The pick is the first of base, base-2, base-3, ... that is not taken,
// whatever else lies beside them.
TEST(InstanceNaming, FreeIdFromTheTakenNames) {
  struct Case {
    std::vector<std::string> taken;
    const char* picked;
  };
  // The lowest gap wins, not the number after the highest: with world, world-2 and world-4 taken,
  // the pick is world-3. The bare base counts as the first candidate, and there is no world-1.
  const Case cases[] = {
      {{}, "world"},
      {{"world"}, "world-2"},
      {{"world", "world-2", "world-3"}, "world-4"},
      {{"world", "world-2", "world-4"}, "world-3"},
      {{"world-2", "world-3"}, "world"},
      {{"world-3", "world", "world-2"}, "world-4"},  // listing order is no order
      // Names that are not base-n as the pick writes it hold no number.
      {{"world", "world-1"}, "world-2"},
      {{"world", "world-02"}, "world-2"},
      {{"world", "world-2x", "world--2", "world-+2", "world-"}, "world-2"},
      {{"world", "world-99999999999999999999999"}, "world-2"},
      {{"world", "World-2", "worlds", "xworld-2"}, "world-2"},
      // Another base that starts like this one: "world-2" is taken whatever made it.
      {{"world", "world-2-1", "world-2"}, "world-3"},
  };
  for (const auto& c : cases) {
    std::string listed;
    for (const auto& name : c.taken) listed += name + " ";
    EXPECT_EQ(cv::mc::first_free_id("world", c.taken), c.picked) << listed;
  }
  // A long run of taken numbers.
  std::vector<std::string> many = {"world"};
  for (int n = 2; n <= 1000; ++n) many.push_back("world-" + std::to_string(n));
  EXPECT_EQ(cv::mc::first_free_id("world", many), "world-1001");
  // Index 0 holds "world" and index n holds world-(n+1), so index 500 is world-501. The search has
  // to find this gap in the middle of the run.
  many.erase(many.begin() + 500);  // world-501
  EXPECT_EQ(cv::mc::first_free_id("world", many), "world-501");
}

// Gives each test its own environment and a trash that deletes instead of moving. Tests read the
// trashed list to see what reached it, and set trash_code to make it fail.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    // The stub captures this fixture, so it must be taken out again before the fixture is
    // destroyed; TearDown puts the kept one back.
    previous_trash = cv::platform::set_trash([this](const fs::path& path) {
      // Recorded before the code is looked at, so a failed attempt is counted too.
      trashed.push_back(path);
      // A nonzero code returns early and leaves the folder where it is, as a failing trash would.
      if (trash_code != 0) return trash_code;
      fs::remove_all(path);
      return 0;
    });
  }
  void TearDown() override {
    cv::platform::set_trash(previous_trash);
    cv::reset_paths_for_tests();
  }
  fs::path instances() const { return cv::instances_dir(); }
  cv::mc::Instance create(const std::string& name, const std::string& loader = "vanilla",
                      const std::string& version = "1.20.1") {
    // The same loader version is passed for each loader; a vanilla instance drops it.
    auto made = cv::mc::new_instance(name, version, loader, "0.16.0");
    EXPECT_TRUE(made) << made.error().message;
    // After a failed creation the test goes on with an empty record instead of reading a value
    // that isn't there.
    return made.value_or(cv::mc::Instance{});
  }

  cv::test::TempEnv env;
  cv::platform::TrashFn previous_trash;
  std::vector<fs::path> trashed;
  int trash_code = 0;
};

TEST_F(Lifecycle, CreatesTheRecordAndItsGameFolder) {
  auto made = cv::mc::new_instance("  Survival  ", "1.21.11", "fabric", "0.16.14");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->id, "survival");
  EXPECT_EQ(made->name, "Survival");
  EXPECT_EQ(made->loader_version, "0.16.14");
  EXPECT_TRUE(made->profile.empty());
  // A lower bound, since the exact time can't be known; a creation time left at zero would fail.
  EXPECT_GT(made->created, 1'600'000'000u);
  EXPECT_TRUE(fs::is_directory(instances() / "survival" / "minecraft"));
  auto loaded = cv::mc::load_instance("survival");
  ASSERT_TRUE(loaded);
  // Comparing the JSON forms covers each field the record writes, without naming them one by one.
  EXPECT_EQ(cv::mc::instance_to_json(*loaded), cv::mc::instance_to_json(*made));

  auto vanilla = cv::mc::new_instance("v", "1.20.1", "vanilla", "ignored");
  ASSERT_TRUE(vanilla);
  // Vanilla has no loader, so the version given for one is dropped both from the answer and from
  // the saved record.
  EXPECT_EQ(vanilla->loader_version, "");
  EXPECT_EQ(cv::mc::load_instance("v")->loader_version, "");
}

TEST_F(Lifecycle, TakenIdsGetNumberedAndAFileTakesAnIdToo) {
  // None of these three names has a letter or digit, so they share the base "instance" and differ
  // only by number.
  EXPECT_EQ(create("!!!").id, "instance");
  EXPECT_EQ(create("???").id, "instance-2");
  EXPECT_EQ(create("...").id, "instance-3");
  // The creations above have already made the instances folder; opening a stream would not create
  // it.
  std::ofstream(instances() / "world") << "not an instance";
  EXPECT_EQ(create("World").id, "world-2");
  EXPECT_EQ(create("WORLD").id, "world-3");
  // A gap left by a removed instance is the next pick; a link takes its name.
  fs::remove_all(instances() / "instance-2");
  // The link's target doesn't exist, so a check that follows links would call world-4 free. With
  // the file, two instances and this link in the way, the next pick is world-5.
  fs::create_symlink(instances() / "nowhere", instances() / "world-4");
  EXPECT_EQ(create("Instance").id, "instance-2");
  EXPECT_EQ(create("World").id, "world-5");
}

TEST_F(Lifecycle, SimultaneousCreationsNeverShareAFolder) {
  constexpr int kCount = 12;
  // Sized beforehand, and each thread writes only its own element, so no lock is needed.
  std::vector<std::string> ids(kCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCount; ++i)
    threads.emplace_back([&, i] {
      auto made = cv::mc::new_instance("Same Name", "1.20.1", "vanilla", "");
      if (made) ids[i] = made->id;
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCount));
  // The size alone would miss a single failure: eleven ids and one empty string are still twelve
  // distinct values.
  EXPECT_FALSE(distinct.contains(""));
  for (const auto& id : ids) EXPECT_TRUE(cv::mc::load_instance(id)) << id;
}

// The mark is taken before the folder exists and held until the maker lets
// it go; an id a job still marks is passed over like a taken folder.
TEST_F(Lifecycle, ANewInstanceIsMarkedFromItsCreation) {
  // Only the mark exists here, with no folder behind it, so it is the mark alone that pushes the
  // new instance on to fresh-2.
  auto stale = cv::mc::mark_busy("fresh", "A test job");
  ASSERT_TRUE(stale);
  auto made = cv::mc::new_marked_instance("Fresh", "1.20.1", "vanilla", "", "A test job");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->instance.id, "fresh-2");
  EXPECT_EQ(made->busy.id(), "fresh-2");
  EXPECT_FALSE(fs::exists(instances() / "fresh"));
  // The mark returned with the new instance is still held, so both a delete and a second mark are
  // refused.
  EXPECT_EQ(cv::mc::recycle_instance("fresh-2").error().message,
            "Close Minecraft before deleting this instance.");
  EXPECT_EQ(cv::mc::mark_busy("fresh-2", "A test job").error().message, "This instance is already getting ready.");
  made->busy.release();
  stale->release();
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());

  // The plain creation lets its mark go at once.
  auto plain = cv::mc::new_instance("Fresh", "1.20.1", "vanilla", "");
  ASSERT_TRUE(plain);
  // The stale mark is gone and never had a folder, so the plain base is free again.
  EXPECT_EQ(plain->id, "fresh");
  EXPECT_TRUE(cv::mc::getting_ready_ids().empty());
}

// The delete holds the mark while the folder goes, so nothing starts in it
// meanwhile; the maker of an instance trashes it under its own mark.
TEST_F(Lifecycle, TheDeleteHoldsTheMarkWhileTheFolderGoes) {
  auto made = create("Doomed");
  std::vector<bool> marked_in_trash;
  // The call returns the fixture's stub, which goes back at the end because this one refers to a
  // local vector.
  auto counting = cv::platform::set_trash([&](const fs::path& path) {
    // An instance's folder is named after its id, so the last part of the path is the id to ask
    // about.
    marked_in_trash.push_back(cv::mc::is_getting_ready(path.filename().string()));
    fs::remove_all(path);
    return 0;
  });
  ASSERT_TRUE(cv::mc::recycle_instance(made.id));
  auto again = cv::mc::new_marked_instance("Doomed", "1.20.1", "vanilla", "", "A test job");
  ASSERT_TRUE(again);
  // The guard is passed instead of the id: a delete by id would be refused while this mark is
  // held.
  EXPECT_TRUE(cv::mc::recycle_marked_instance(again->busy));
  EXPECT_EQ(marked_in_trash, (std::vector<bool>{true, true}));
  EXPECT_FALSE(fs::exists(instances() / "doomed"));
  cv::platform::set_trash(std::move(counting));
}

TEST_F(Lifecycle, RefusalsComeBeforeAnythingIsWritten) {
  struct Case {
    const char* version;
    const char* loader;
    const char* loader_version;
    const char* message;
  };
  // Checks run in the order version, loader, loader version, and the first failure gives the
  // message. Loader names are matched by case, so "Fabric" is refused.
  const Case cases[] = {
      {".1.20", "vanilla", "", "\".1.20\" can't be used as a name."},
      {"1/20", "vanilla", "", "\"1/20\" can't be used as a name."},
      {"1.20.1", "Fabric", "0.16.0", "Pick a mod loader."},
      {"1.20.1", "", "", "Pick a mod loader."},
      {"1.20.1", "forge", "", "\"\" can't be used as a name."},
      {"1.20.1", "neoforge", "a:b", "\"a:b\" can't be used as a name."},
      {".bad", "Fabric", "", "\".bad\" can't be used as a name."},  // the version first
  };
  for (const auto& c : cases) {
    auto made = cv::mc::new_instance("name", c.version, c.loader, c.loader_version);
    ASSERT_FALSE(made) << c.version << " " << c.loader;
    EXPECT_EQ(made.error().message, c.message);
  }
  // Each row uses the same name, so one look after the loop covers them all.
  EXPECT_FALSE(fs::exists(instances() / "name"));
}

TEST_F(Lifecycle, TheCreateCommandGivesTheClientModToAFittingFabricInstanceOnly) {
  struct Case {
    const char* loader;
    const char* version;
    bool everywhere;
    bool gets_mod;
  };
  // The mod needs the fabric loader, a fitting version and the setting switched on; each of the
  // last four rows lacks just one of these.
  const Case cases[] = {
      {"fabric", "1.21.11", true, true},   {"fabric", "26.1.2", true, true},
      {"fabric", "1.21.11", false, false}, {"fabric", "1.21.10", true, false},
      {"quilt", "1.21.11", true, false},   {"forge", "1.21.11", true, false},
  };
  for (const auto& c : cases) {
    cv::Settings settings;
    settings.client_everywhere = c.everywhere;
    // The create command takes no settings argument, so the row's choice has to be saved before
    // the call.
    ASSERT_TRUE(cv::save_settings(settings));
    auto made = cv::app::create_instance(std::string(c.loader) + c.version, c.version, c.loader,
                                         "0.16.0");
    ASSERT_TRUE(made) << made.error().message;
    // The id is read from the answer because rows one and three share a name: the first becomes
    // fabric1-21-11 and the later one fabric1-21-11-2.
    std::string id = (*made)["id"];
    fs::path jar = *cv::mc::game_dir(id) / "mods" / "corvane-client.jar";
    EXPECT_EQ(fs::exists(jar), c.gets_mod) << c.loader << " " << c.version;
    if (c.gets_mod) {
      EXPECT_EQ(fs::file_size(jar), cv::play::client_mod_archive().size());
      // The ledger lies beside the record, not in the game folder, and is keyed by the jar's file
      // name.
      auto ledger = cv::read_json_file(instances() / id / "content.json");
      ASSERT_TRUE(ledger);
      EXPECT_EQ((*ledger)["corvane-client.jar"]["title"], "Corvane Client");
    }
  }
}

TEST_F(Lifecycle, CreateCommandAnswersTheRecordWithoutRunning) {
  auto answer = cv::app::create_instance("", "1.20.1", "vanilla", "");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], "minecraft-1-20-1");
  // An exact count, so a member added to the record's answer has to be counted here as well.
  EXPECT_EQ(answer->size(), 13u);
  EXPECT_FALSE(answer->contains("running"));
}

TEST_F(Lifecycle, DeleteMovesTheWholeFolderToTheTrash) {
  auto made = create("Doomed");
  std::ofstream(*cv::mc::game_dir(made.id) / "options.txt") << "x";
  ASSERT_TRUE(cv::mc::delete_instance(made.id));
  // One path only: the folder goes as a whole, not file by file.
  EXPECT_EQ(trashed, std::vector<fs::path>{instances() / "doomed"});
  EXPECT_FALSE(fs::exists(instances() / "doomed"));
}

TEST_F(Lifecycle, DeleteRefusesABusyMissingOrUntrashableInstance) {
  auto made = create("Busy");
  const std::string busy = "Close Minecraft before deleting this instance.";

  cv::mc::add_running_game({made.id, 42});
  EXPECT_EQ(cv::mc::recycle_instance(made.id).error().message, busy);
  // Taken off again, or the checks below would get the busy message for the wrong reason.
  cv::mc::remove_running_game(made.id);

  {
    auto guard = cv::mc::mark_busy(made.id, "A test job");
    ASSERT_TRUE(guard);
    EXPECT_EQ(cv::mc::recycle_instance(made.id).error().message, busy);
  }

  trash_code = 7;
  EXPECT_EQ(cv::mc::recycle_instance(made.id).error().message,
            "Couldn't move it to the Trash (code 7).");
  trash_code = 0;

  // The record is what makes a folder an instance. Without it the delete refuses, and the game
  // files left inside stay untouched.
  fs::remove(instances() / made.id / "instance.json");
  EXPECT_EQ(cv::mc::recycle_instance(made.id).error().message, "That instance no longer exists.");
  EXPECT_TRUE(fs::exists(instances() / made.id / "minecraft"));
  EXPECT_EQ(cv::mc::recycle_instance("a/b").error().message, "\"a/b\" can't be used as a name.");
  EXPECT_EQ(trashed.size(), 1u);  // only the attempt whose trash failed reached it
}

}  // namespace
