// The move check's three lists and the move itself, end to end against the
// catalogue and loader fakes: ready by batch and by project, missing,
// unknown, switched off, the client mod, the new instance's files.
#include <gtest/gtest.h>

#include <functional>

#include "moving/commands.hpp"
#include "fakes/loader_sites.hpp"
#include "fakes/mod_jars.hpp"
#include "installed/ledger.hpp"
#include "base/digest.hpp"
#include "base/events.hpp"
#include "base/paths.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "moving/move.hpp"
#include "moving/move_check.hpp"
#include "play/client_mod.hpp"
#include "play/commands.hpp"
#include "mc/running_games.hpp"
#include "support/catalogue_case.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/progress.hpp"
#include "waiting/waiting.hpp"

namespace cv::moving {
namespace {

namespace fs = std::filesystem;

// Structs are compared through their JSON text, which covers every written field at once and makes
// a mismatch readable in the test output.
std::string shown(const auto& value) { return write_value(value).dump(); }

// Keeps the list's order, so comparing titles also checks how the list was sorted.
std::vector<std::string> titles(const std::vector<MoveMod>& list) {
  std::vector<std::string> out;
  for (const auto& mod : list) out.push_back(mod.title);
  return out;
}

// The fixture's old instance is "inst", on Fabric and Minecraft 1.20.1. Tests put jars in its mods
// folder, serve projects from the Modrinth fake, and then run the check or the move against both.
class Moving : public test::CatalogueCase {
 protected:
  void SetUp() override {
    CatalogueCase::SetUp();
    sites.route();
    // 1.21.1 has two loader builds, and a move is expected to take the first, 0.16.9. The empty
    // list for 1.21.5 below stands for a game version the loader doesn't support yet.
    sites.serve_loader_list(false, "1.21.1",
                            R"([{"loader": {"version": "0.16.9"}}, {"loader": {"version": "0.16.0"}}])");
    sites.serve_loader_list(false, "1.21.5", "[]");
  }

  fs::path old_game() const { return *mc::game_dir("inst"); }
  fs::path mods() const { return old_game() / "mods"; }

  // A mod project with one release holding one jar, on these game versions.
  std::string serve(const std::string& project, const std::string& title,
                    const std::vector<std::string>& game_versions,
                    const std::vector<std::string>& needs = {}) {
    modrinth.add_project({.id = project, .slug = project, .title = title,
                          .icon_url = "https://cdn.modrinth.com/" + project + ".png"});
    // Names derive from the project and its first game version: sodium on 1.21.1 becomes version
    // sodium-1.21.1 with the file sodium-1.21.1.jar. Serving a project for two game versions
    // therefore gives two distinct versions and files.
    test::CatalogueVersion version{.id = project + game_versions.front(),
                                   .project_id = project,
                                   .version_number = project + "-" + game_versions.front(),
                                   .game_versions = game_versions,
                                   .files = {{.filename = project + "-" + game_versions.front() + ".jar",
                                              .content = test::fabric_jar(project, {}, game_versions)}}};
    for (const auto& need : needs) version.dependencies.push_back({.project_id = need});
    modrinth.add_version(version);
    // The jar's bytes are returned so that a test can write the same content into the mods folder,
    // where its hash then leads back to this version.
    return version.files.front().content;
  }

  // The old instance's mods: every way a mod can be sorted.
  void fill_old_instance() {
    // Known by its hash: served for 1.20.1, with a release for 1.21.1 that needs indium.
    std::string sodium_old = serve("sodium", "Sodium", {"1.20.1"});
    serve("sodium", "Sodium", {"1.21.1"}, {"indium"});
    test::write_file(mods() / "sodium.jar", sodium_old);
    // Recorded in the ledger; released for 1.21.1; switched off.
    serve("lith", "Lithium", {"1.21.1"});
    // These bytes match no served file, so only the ledger record ties the jar to its project. The
    // ledger key is "lithium.jar", without the .disabled suffix the file has on disk.
    test::write_file(mods() / "lithium.jar.disabled", "old lithium");
    // Recorded; released for 1.21.1; also a dependency of sodium's new release.
    serve("indium", "Indium", {"1.21.1"});
    // The ledger calls it "Zed Indium" while the catalogue says "Indium", which shows whose title
    // the check uses and puts it last in the sorted list.
    test::write_file(mods() / "indium.jar", "old indium");
    // Recorded; nothing for 1.21.1 yet.
    serve("iris", "Iris", {"1.20.1"});
    test::write_file(mods() / "iris.jar", "old iris");
    // Unknown: no record, titles from the jar, the file name, or CurseForge's.
    test::write_mod_jars(mods(), {test::fabric_jar("mystery.jar", "mystery", "alpha mystery", "1")});
    // There is no archive to read a title from, so the name comes from the file: both .jar and
    // .disabled are taken off, leaving "mymod-1.2".
    test::write_file(mods() / "mymod-1.2.jar.disabled", "not a zip");
    test::write_file(mods() / "cf.jar", "from curseforge");
    // Known to the batch answer as a project the catalogue cannot install.
    test::write_mod_jars(mods(), {test::fabric_jar("ghost.jar", "ghost", "Ghost", "1")});
    // The batch answer is keyed by the jar's SHA-1 and names a project that was never added to the
    // fake. The check therefore counts Ghost as ready, and only the install during a move fails.
    modrinth.set_update_version(sha1_hex(as_bytes(test::read_file(mods() / "ghost.jar"))),
                                {{"project_id", "ghost"}, {"version_number", "9"}});
    // Not mods.
    test::write_file(mods() / "corvane-client.jar", "client");
    test::write_file(mods() / "readme.txt", "hello");
    // A failed assertion in a helper returns from the helper alone; the calling test would carry
    // on with a half-filled instance.
    ASSERT_TRUE(installed::save_content_ledger(
        "inst", {{"lithium.jar", {"modrinth", "lith", "Lithium", "https://i/lith.png", "1"}},
                 {"indium.jar", {"modrinth", "indium", "Zed Indium", "", "1"}},
                 {"iris.jar", {"modrinth", "iris", "Iris", "https://i/iris.png", "1"}},
                 {"cf.jar", {"curseforge", "238222", "CF Mod", "", "1"}},
                 {"corvane-client.jar", {"corvane", "client", "Corvane Client", "", "0.1.0"}}}));
    test::write_file(old_game() / "options.txt", "fov:90");
    test::write_file(old_game() / "saves" / "W" / "level.dat", "level");
    // A folder that differs from mods only in case is an ordinary folder on a case-sensitive file
    // system. It must be copied with the rest and not be left out as the mods folder is.
    test::write_file(old_game() / "Mods" / "keep.txt", "other case");
  }

  // Serves the loader lists and keeps count of the requests, which shows that a vanilla move asks
  // for none.
  test::LoaderSites sites;
};

TEST_F(Moving, TheCheckSortsEveryModIntoOneList) {
  fill_old_instance();
  auto checked = move_check("inst", "1.21.1");
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->target, "1.21.1");
  // Ready mods are sorted by title, wherever their identification came from: the batch answer for
  // Ghost, a hash for Sodium, the ledger for Lithium and Indium.
  EXPECT_EQ(titles(checked->ready),
            (std::vector<std::string>{"Ghost", "Lithium", "Sodium", "Zed Indium"}));
  // The last field is the version found for the target, so it is empty for a mod that has none.
  EXPECT_EQ(shown(checked->missing),
            shown(std::vector<MoveMod>{{"iris.jar", "Iris", "https://i/iris.png", "modrinth",
                                        "iris", ""}}));
  // The order ignores case: "alpha mystery" comes before "CF Mod", where a plain byte comparison
  // would put the capitals first. A record from CurseForge keeps its source and project but still
  // counts as unknown.
  EXPECT_EQ(shown(checked->unknown),
            shown(std::vector<MoveMod>{{"mystery.jar", "alpha mystery", "", "", "", ""},
                                       {"cf.jar", "CF Mod", "", "curseforge", "238222", ""},
                                       {"mymod-1.2.jar.disabled", "mymod-1.2", "", "", "", ""}}));
  for (const auto& mod : checked->ready) {
    SCOPED_TRACE(mod.title);
    if (mod.title == "Sodium") {
      EXPECT_EQ(shown(mod), shown(MoveMod{"sodium.jar", "Sodium", "https://cdn.modrinth.com/sodium.png",
                                          "modrinth", "sodium", "sodium-1.21.1"}));
    } else if (mod.title == "Lithium") {
      // The file is given as it is on disk, suffix included, and the icon is the one from the
      // ledger record, not the catalogue's.
      EXPECT_EQ(shown(mod), shown(MoveMod{"lithium.jar.disabled", "Lithium", "https://i/lith.png",
                                          "modrinth", "lith", "lith-1.21.1"}));
    } else if (mod.title == "Ghost") {
      EXPECT_EQ(mod.project, "ghost");
    }
  }

  // The sodium jar had no record: the identification wrote one.
  auto ledger = installed::load_content_ledger("inst");
  ASSERT_TRUE(ledger.contains("sodium.jar"));
  // The record holds the version that is installed, 1.20.1, and not the one found for the target:
  // a check changes no jar.
  EXPECT_EQ(shown(ledger["sodium.jar"]),
            shown(installed::Entry{"modrinth", "sodium", "Sodium",
                                   "https://cdn.modrinth.com/sodium.png", "sodium-1.20.1"}));
  auto posted = modrinth.posted("/v2/version_files/update");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["loaders"], json::array({"fabric"}));
  EXPECT_EQ(posted[0]["game_versions"], json::array({"1.21.1"}));
  EXPECT_EQ(posted[0]["algorithm"], "sha1");
  // Sodium, lithium, indium, iris, mystery, mymod, cf, ghost and the client make nine. readme.txt
  // isn't a jar and is not hashed.
  EXPECT_EQ(posted[0]["hashes"].size(), 9u);  // every jar, switched off or not, the client's too
}

// Covers what the check refuses, then the two situations in which it can save requests: an empty
// mods folder and an instance without a loader.
TEST_F(Moving, TheCheckRefusesAndAsksNothingItNeedNot) {
  ASSERT_TRUE(mc::save_instance({.id = "dev", .name = "Dev", .version = "1.20.1", .loader = "fabric",
                             .dev = "/work/dev"}));
  struct Case {
    std::string instance, target, error;
  } cases[] = {
      {"dev", "1.21.1", "The dev client runs its own project; it can't be moved."},
      {"inst", "1.20.1", "inst is already on Minecraft 1.20.1."},
      {"inst", "1.21/1", "\"1.21/1\" can't be used as a name."},
      {"gone", "1.21.1", "That instance no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto refused = move_check(c.instance, c.target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
  }

  auto empty = move_check("inst", "1.21.1");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(shown(*empty), R"({"target":"1.21.1","ready":[],"missing":[],"unknown":[]})");
  // The fake's log covers the whole test so far, so this shows that the refusals above sent
  // nothing either.
  EXPECT_TRUE(modrinth.server().requests().empty());

  // Vanilla: no loader to ask the batch for; recorded projects are asked one by one.
  serve("lith", "Lithium", {"1.21.1"});
  make_instance("plain", "vanilla");
  test::write_file(*mc::game_dir("plain") / "mods" / "lithium.jar", "old lithium");
  test::write_file(*mc::game_dir("plain") / "mods" / "other.jar", "other");
  // Only lithium.jar gets a record. With no batch question for vanilla, other.jar can't be linked
  // to a project and ends up among the unknown.
  ASSERT_TRUE(installed::save_content_ledger(
      "plain", {{"lithium.jar", {"modrinth", "lith", "Lithium", "", "1"}}}));
  auto plain = move_check("plain", "1.21.1");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_TRUE(modrinth.posted("/v2/version_files/update").empty());
  EXPECT_EQ(titles(plain->ready), std::vector<std::string>{"Lithium"});
  EXPECT_EQ(titles(plain->unknown), std::vector<std::string>{"other"});
}

// The check identifies the instance's mods as the update check does: the
// projects answer is read whatever its status. Resource and shader packs
// travel with the folder: they are neither hashed nor named.
TEST_F(Moving, TheCheckIdentifiesTheModsLikeTheUpdateCheck) {
  test::write_file(mods() / "sodium.jar", serve("sodium", "Sodium", {"1.20.1"}));
  serve("sodium", "Sodium", {"1.21.1"});
  // The catalogue knows this pack by its content, so if the check did hash the two pack folders,
  // the pack would be recognised and recorded in the ledger.
  modrinth.add_version({.id = "f1", .project_id = "faith", .version_number = "8",
                        .files = {{.filename = "faithful.zip", .content = "faithful"}}});
  test::write_file(old_game() / "resourcepacks" / "faithful.zip", "faithful");
  test::write_file(old_game() / "shaderpacks" / "faithful.zip", "faithful");
  // The titles in this body differ from the served ones. "Sodium (kept)" can reach the list and
  // the ledger only if the body is read in spite of the 503.
  modrinth.answer("/v2/projects", 503,
                  R"j([{"id": "sodium", "title": "Sodium (kept)"}, {"id": "faith", "title": "Faithful"}])j");
  auto checked = move_check("inst", "1.21.1");
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(titles(checked->ready), std::vector<std::string>{"Sodium (kept)"});
  EXPECT_TRUE(checked->missing.empty());
  EXPECT_TRUE(checked->unknown.empty());
  auto ledger = installed::load_content_ledger("inst");
  EXPECT_EQ(ledger["sodium.jar"].title, "Sodium (kept)");
  EXPECT_FALSE(ledger.contains("faithful.zip"));
  for (const char* path : {"/v2/version_files", "/v2/version_files/update"}) {
    SCOPED_TRACE(path);
    auto posted = modrinth.posted(path);
    ASSERT_EQ(posted.size(), 1u);
    // One hash in each of the two requests: the sodium jar's, with neither pack among them.
    EXPECT_EQ(posted[0]["hashes"], json::array({sha1_hex(as_bytes(test::read_file(mods() / "sodium.jar")))}));
  }
}

TEST_F(Moving, TheCheckPassesOnTheCatalogueRefusal) {
  // The jar is needed to get a request at all, since the check asks nothing for an empty mods
  // folder.
  test::write_file(mods() / "a.jar", "a");
  modrinth.answer("/v2/version_files/update", 429, "{}");
  auto refused = move_check("inst", "1.21.1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Modrinth asked us to slow down. Try again in a minute.");
}

TEST_F(Moving, TheMoveMakesTheCopyOnTheTarget) {
  fill_old_instance();
  // Each field gets a value other than its default, so the test can tell what the copy inherits
  // from what starts afresh: memory is carried over, while the preset and the play time are not.
  ASSERT_TRUE(mc::update_instance("inst", [](mc::Instance& i) {
    i.name = "Pack (1.20.1)";
    i.memory_mb = 6144;
    i.preset = "cool";
    i.play_seconds = 99;
  }));
  // Taken as raw text after the setup change and before the move, so that any later write to the
  // old record shows up, whichever field it touches.
  auto old_record = test::read_file(*instance_dir("inst") / "instance.json");
  test::ProgressRecorder progress;
  auto moved = move_instance("inst", "1.21.1");
  ASSERT_TRUE(moved) << moved.error().message;
  const mc::Instance& made = moved->instance;
  EXPECT_EQ(made.name, "Pack (1.21.1)");
  EXPECT_EQ(made.version, "1.21.1");
  EXPECT_EQ(made.loader, "fabric");
  EXPECT_EQ(made.loader_version, "0.16.9");
  EXPECT_EQ(made.memory_mb, 6144u);
  EXPECT_EQ(made.preset, "");
  EXPECT_EQ(made.play_seconds, 0u);
  EXPECT_EQ(made.origin, "");
  // Ghost was counted as ready but can't be installed. One failed mod is reported by its title and
  // doesn't fail the move.
  EXPECT_EQ(moved->failed, std::vector<std::string>{"Ghost"});
  EXPECT_EQ(moved->waiting, 1u);

  fs::path game = *mc::game_dir(made.id);
  auto files = test::tree(game / "mods");
  files.erase("corvane-client.jar");  // every new Fabric instance's own
  // Indium is both a ready mod and a dependency of Sodium, yet it arrives once. Lithium comes in
  // its new version but stays switched off, as it was. Mods the catalogue doesn't know are copied
  // switched off, while iris, ghost and readme.txt don't arrive at all.
  EXPECT_EQ(files, (std::set<std::string>{"cf.jar.disabled", "indium-1.21.1.jar",
                                          "lith-1.21.1.jar.disabled", "mymod-1.2.jar.disabled",
                                          "mystery.jar.disabled", "sodium-1.21.1.jar"}));
  EXPECT_EQ(test::read_file(game / "mods" / "cf.jar.disabled"), "from curseforge");
  EXPECT_EQ(test::read_file(game / "options.txt"), "fov:90");
  EXPECT_EQ(test::read_file(game / "saves" / "W" / "level.dat"), "level");
  EXPECT_EQ(test::read_file(game / "Mods" / "keep.txt"), "other case");

  auto ledger = installed::load_content_ledger(made.id);
  // Ledger keys leave out the .disabled suffix for the new files too, as the lith entry shows.
  for (const char* key : {"sodium-1.21.1.jar", "indium-1.21.1.jar", "lith-1.21.1.jar"})
    EXPECT_TRUE(ledger.contains(key)) << key;
  // Iris has nothing for 1.21.1, so instead of a jar the new instance gets an entry to wait on.
  EXPECT_EQ(shown(*waiting::read_waiting(*instance_dir(made.id) / "waiting.json")),
            shown(std::vector<waiting::Waiting>{{"modrinth", "iris", "Iris", "https://i/iris.png"}}));

  std::vector<ordered_json> adding;
  for (const auto& event : progress.all())
    if (event["stage"] == "Adding mods") adding.push_back(event);
  // One event for each ready mod, with done counting from 0 to 3 against a total of 4. Ghost is
  // counted as well, although its install fails.
  ASSERT_EQ(adding.size(), 4u);
  for (std::size_t i = 0; i < adding.size(); ++i) {
    EXPECT_EQ(adding[i]["done"], i);
    EXPECT_EQ(adding[i]["total"], 4);
  }
  EXPECT_EQ(progress.all().back(),
            (ordered_json{{"done", 0}, {"id", made.id}, {"stage", "Ready"}, {"total", 0}}));

  // The old instance is as it was, its mods folder too.
  EXPECT_EQ(test::read_file(*instance_dir("inst") / "instance.json"), old_record);
  EXPECT_TRUE(fs::exists(mods() / "lithium.jar.disabled"));
  // The old instance's mark has to be gone once the move returns, or it would go on refusing to
  // launch.
  EXPECT_TRUE(mc::is_getting_ready("inst") == false);
}

TEST_F(Moving, ACopyOnAFittingVersionGetsTheClientModLikeEveryNewInstance) {
  // SetUp serves no loader list for 1.21.11, so a Fabric move to it needs one here.
  sites.serve_loader_list(false, "1.21.11", R"([{"loader": {"version": "0.16.14"}}])");
  test::write_file(mods() / "corvane-client.jar", "the old copy stays behind");
  // The old version number, 0.0.9, shows below that the record is written anew and not copied from
  // the old ledger.
  ASSERT_TRUE(installed::save_content_ledger(
      "inst", {{"corvane-client.jar", {"corvane", "client", "Corvane Client", "", "0.0.9"}}}));
  auto moved = move_instance("inst", "1.21.11");
  ASSERT_TRUE(moved) << moved.error().message;
  fs::path new_mods = *mc::game_dir(moved->instance.id) / "mods";
  auto carried = play::client_mod_archive();
  // The bytes must be those of the archive the launcher carries, which proves that the old jar
  // wasn't brought along as an unknown mod.
  EXPECT_EQ(test::read_file(new_mods / "corvane-client.jar"),
            std::string(carried.begin(), carried.end()));
  EXPECT_TRUE(installed::load_content_ledger(moved->instance.id) ==
              (installed::ContentLedger{
                  {"corvane-client.jar", {"corvane", "client", "Corvane Client", "", "0.1.0"}}}));
}

TEST_F(Moving, UnknownModsArriveSwitchedOffUnderOneSuffix) {
  test::write_file(mods() / "x.jar", "on");
  // A doubled suffix is reduced to one, so y.jar.disabled.disabled arrives as y.jar.disabled. A
  // jar that was on, like x.jar, gains one.
  test::write_file(mods() / "y.jar.disabled.disabled", "twice");
  auto moved = move_instance("inst", "1.21.1");
  ASSERT_TRUE(moved) << moved.error().message;
  fs::path new_mods = *mc::game_dir(moved->instance.id) / "mods";
  EXPECT_EQ(test::read_file(new_mods / "x.jar.disabled"), "on");
  EXPECT_EQ(test::read_file(new_mods / "y.jar.disabled"), "twice");
  // With nothing to wait for, the file is not written at all, not even as an empty list.
  EXPECT_FALSE(fs::exists(*instance_dir(moved->instance.id) / "waiting.json"));
  EXPECT_TRUE(moved->failed.empty());
  EXPECT_EQ(moved->waiting, 0u);
}

TEST_F(Moving, TheMoveRefusesBeforeMakingAnything) {
  make_instance("plain", "vanilla");
  ASSERT_TRUE(mc::save_instance({.id = "dev", .name = "Dev", .version = "1.20.1", .loader = "fabric",
                             .dev = "/work/dev"}));
  // Taken once both extra instances exist. The same tree after all the refusals proves that no
  // half-made instance was left behind.
  auto before = test::tree(data_dir() / "instances");
  mc::add_running_game({"inst", 1});
  // The mark lasts as long as this handle holds it, so it is kept in a variable until release()
  // below.
  auto held = mc::mark_busy("plain", "A test job");
  ASSERT_TRUE(held);
  struct Case {
    std::string instance, target, error;
  } cases[] = {
      {"dev", "1.21.1", "The dev client runs its own project; it can't be moved."},
      {"inst", "1.21.1", "Close Minecraft first, so the worlds are copied whole."},
      {"plain", "1.21.1", "This instance is already getting ready."},
      {"gone", "1.21.1", "That instance no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto refused = move_instance(c.instance, c.target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.error);
  }
  // Both blocks are lifted first, so that the next refusals come from the missing loader build and
  // the bad target, not from a running game or a mark.
  mc::remove_running_game("inst");
  held->release();
  auto no_build = move_instance("inst", "1.21.5");
  ASSERT_FALSE(no_build);
  EXPECT_EQ(no_build.error().message, "Fabric has no build for Minecraft 1.21.5 yet.");
  auto bad_target = move_instance("inst", "..");
  ASSERT_FALSE(bad_target);
  EXPECT_EQ(bad_target.error().message, "\"..\" can't be used as a name.");
  EXPECT_EQ(test::tree(data_dir() / "instances"), before);

  // Vanilla asks no loader list, and the same version is no refusal here.
  fs::create_directories(*mc::game_dir("plain"));
  // Moving to the version it already has makes a plain copy, where move_check refuses the same
  // target. The name still gains the version: "plain" becomes "plain (1.20.1)".
  auto plain = move_instance("plain", "1.20.1");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->instance.name, "plain (1.20.1)");
  EXPECT_EQ(plain->instance.loader_version, "");
  // The single request is for 1.21.5. The refusals before it were decided without asking for a
  // loader list, and so was the one for "..".
  EXPECT_EQ(sites.server().requests().size(), 1u);  // the Fabric one above only
}

TEST_F(Moving, NoGameOfTheOldInstanceStartsDuringTheCopy) {
  make_instance("plain", "vanilla");
  test::write_file(*mc::game_dir("plain") / "options.txt", "o");
  std::optional<std::string> launch;
  // The sink runs in the middle of the move, at the first "Copying files" event, so the launch is
  // tried while the copy is under way. The !launch test keeps later events from trying again.
  auto previous = set_event_sink([&](std::string_view event, const ordered_json& payload) {
    if (event == "progress" && payload["stage"] == "Copying files" && !launch) {
      auto started = play::launch_instance("plain", std::nullopt);
      launch = started ? "started" : started.error().message;
    }
  });
  auto moved = move_instance("plain", "1.21.1");
  // The sink refers to this test's local variables, so the earlier one is put back before they go
  // out of scope.
  set_event_sink(previous);
  ASSERT_TRUE(moved) << moved.error().message;
  // Comparing the optional itself also fails the test if the copying stage was never reported.
  EXPECT_EQ(launch, "This instance is already getting ready.");
  EXPECT_FALSE(mc::is_getting_ready("plain"));
}

// The unknown mods are read from the old instance before its mark goes, so a
// delete of it while the catalogue's mods download takes nothing from the copy.
TEST_F(Moving, TheOldInstanceIsReadWholeBeforeItIsFreeAgain) {
  // Recycling sends folders to a bin inside the test's own root, where they can be counted.
  test::FakeTrash trash(env.root() / "bin");
  test::write_file(mods() / "ready.jar", serve("ready", "Ready", {"1.20.1"}));
  serve("ready", "Ready", {"1.21.1"});
  test::write_file(mods() / "unk.jar", "unknown");
  std::optional<std::string> deleted;
  auto previous = set_event_sink([&](std::string_view event, const ordered_json& payload) {
    // This stage follows the copying, so the delete comes when the old files should no longer be
    // needed. Had the mark still been held, the recycling would have been refused.
    if (event == "progress" && payload["stage"] == "Adding mods" && !deleted) {
      auto recycled = mc::recycle_instance("inst");
      deleted = recycled ? "deleted" : recycled.error().message;
    }
  });
  auto moved = move_instance("inst", "1.21.1");
  set_event_sink(previous);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(deleted, "deleted");  // free during the downloads
  fs::path new_mods = *mc::game_dir(moved->instance.id) / "mods";
  // The jar arrives even though its source folder was recycled before the first catalogue mod was
  // added.
  EXPECT_EQ(test::read_file(new_mods / "unk.jar.disabled"), "unknown");
  EXPECT_TRUE(fs::exists(new_mods / "ready-1.21.1.jar"));
  // Only the old instance was recycled; the new one is untouched by the delete.
  EXPECT_EQ(trash.trashed().size(), 1u);
}

// The record is read under the move's mark: a job that changed or removed
// the instance before the mark went in (as one that let go just then would)
// is what the move goes by, never the record as it stood before.
TEST_F(Moving, TheRecordIsReadOnceTheMarkIsHeld) {
  test::FakeTrash trash(env.root() / "bin");
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string answer;
  } cases[] = {
      {"changed",
       [] {
         (void)mc::update_instance("inst", [](mc::Instance& i) {
           i.name = "Renamed";
           i.memory_mb = 6144;
         });
       },
       "Renamed (1.21.1) 6144"},
      {"removed", [] { fs::remove_all(*instance_dir("inst")); },
       "That instance no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The instance is made anew for each case, since the case before it renamed the record or
    // removed the folder.
    make_instance("inst", "fabric");
    test::write_file(old_game() / "options.txt", "o");
    bool changed = false;
    auto previous = set_event_sink([&](std::string_view event, const ordered_json& payload) {
      // A non-empty job list for "inst" means that the mark has just been set, and the change runs
      // inside that very event. A record read earlier would still carry the old name and memory,
      // or still exist.
      if (event == "jobs" && payload["id"] == "inst" && !payload["jobs"].empty() && !changed) {
        // Set before the change runs, so that events raised by the change itself can't start it a
        // second time.
        changed = true;
        c.change();
      }
    });
    auto moved = move_instance("inst", "1.21.1");
    set_event_sink(previous);
    EXPECT_TRUE(changed);
    // Success and refusal are folded into one string, so both cases share a single comparison:
    // name and memory on success, the message otherwise.
    EXPECT_EQ(moved ? moved->instance.name + " " + std::to_string(moved->instance.memory_mb)
                    : moved.error().message,
              c.answer);
  }
}

TEST_F(Moving, AFailedCopyLeavesNoNewInstance) {
  test::FakeTrash trash(env.root() / "bin");
  make_instance("plain", "vanilla");
  test::write_file(*mc::game_dir("plain") / "options.txt", "o");
  // A folder that can't be listed makes the copy fail partway, after the new instance has been
  // started. The text expected below is that of Linux error 36, a file name that is too long.
  test::make_unlistable_folder(*mc::game_dir("plain") / "config");
  auto moved = move_instance("plain", "1.21.1");
  // Removed before the first assertion, because a failed ASSERT would leave the test with the deep
  // folder still in place.
  test::remove_deep_tree(*mc::game_dir("plain") / "config");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "File name too long (os error 36)");
  // The unfinished copy is moved to the trash, and the two checks below make sure that it was the
  // copy and not the old instance.
  ASSERT_EQ(trash.trashed().size(), 1u);
  EXPECT_NE(trash.trashed()[0].filename(), "plain");
  EXPECT_EQ(test::tree(data_dir() / "instances").count("plain/"), 1u);
  EXPECT_FALSE(mc::is_getting_ready("plain"));
}

// Version endings are dropped however many there are, but only with a space before the bracket, so
// "Pack(1.20.1)" stays whole. Long names are then shortened to leave room for the new ending: of
// forty letters 36 remain. The cut counts characters, not bytes: 35 letters and "éé" keep one
// whole "é", which takes two bytes in UTF-8.
TEST(MovedName, CutsTheOldNameBeforeItsVersion) {
  struct Case {
    std::string old_name, expected;
  } cases[] = {
      {"Pack (1.20.1)", "Pack (1.21.4)"},
      {"Pack (1.20.1) (1.20.4)", "Pack (1.21.4)"},
      {"Pack(1.20.1)", "Pack(1.20.1) (1.21.4)"},
      {std::string(40, 'a'), std::string(36, 'a') + " (1.21.4)"},
      {std::string(35, 'a') + "éé", std::string(35, 'a') + "é (1.21.4)"},
      {"", " (1.21.4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_name);
    EXPECT_EQ(moved_name(c.old_name, "1.21.4"), c.expected);
  }
}

}  // namespace
}  // namespace cv::moving
