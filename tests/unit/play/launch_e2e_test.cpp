// Play from end to end through the real commands against the loopback fakes:
// create an instance, install it from the game mirror, sign in with the fake
// sign-in services, launch the stand-in client (served as the client jar and
// run by the served runtime's java), and follow its console to its exit.
#include <gtest/gtest.h>

#include <mutex>

#include "auth/commands.hpp"
#include "app/commands.hpp"
#include "auth/sign_in.hpp"
#include "console/commands.hpp"
#include "console/game_log.hpp"
#include "fakes/corvane_service.hpp"
#include "fakes/fake_game.hpp"
#include "fakes/game_mirror.hpp"
#include "fakes/loader_sites.hpp"
#include "fakes/modrinth.hpp"
#include "fakes/sign_in_services.hpp"
#include "installed/ledger.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/commands.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "play/commands.hpp"
#include "play/launch.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"
#include "support/events.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/play_world.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// The "game" ends sent while a test runs.
struct GameEvents : test::EventRecorder {
  // Start events are skipped and the list is built again on each call, so a test can poll this
  // until the first end turns up.
  std::vector<ordered_json> taken() {
    std::vector<ordered_json> out;
    for (auto& game : payloads("game"))
      if (!game["running"].get<bool>()) out.push_back(game);
    return out;
  }
};

// Matches a part of a line, because console lines carry prefixes in front of the text a test looks
// for.
bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::ranges::any_of(
      lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class PlayEndToEnd : public ::testing::Test, protected test::PlayWorld {
 protected:
  void SetUp() override {
    // A fatal failure inside set_up() only returns from that function. The wrapper makes SetUp
    // return as well, so no test body runs on a half-built world.
    ASSERT_NO_FATAL_FAILURE(set_up());
  }
  void TearDown() override {
    tear_down();
  }

  // A created and installed instance with a signed-in account.
  std::string ready_instance() {
    // The checks in this helper are EXPECT, not ASSERT, because ASSERT returns without a value and
    // does not compile in a function that returns a string.
    auto made = app::create_instance("Tour", "1.20.1", "vanilla", "");
    EXPECT_TRUE(made) << made.error().message;
    const std::string id = (*made)["id"];
    EXPECT_TRUE(mc::install_instance(id));
    EXPECT_TRUE(auth::login_start());
    // The grant is queued before the poll, so that the fake has an answer ready when the launcher
    // asks with this device code.
    sign_in.queue_token(sign_in.grant());
    auto signed_in = auth::login_poll(sign_in.device_code, 5, 900);
    EXPECT_TRUE(signed_in) << signed_in.error().message;
    return id;
  }

  GameEvents games;
};

TEST_F(PlayEndToEnd, CreateInstallSignInLaunchAndExit) {
  auto made = app::create_instance("Tour", "1.20.1", "vanilla", "");
  ASSERT_TRUE(made) << made.error().message;
  const std::string id = (*made)["id"];
  ASSERT_TRUE(mc::install_instance(id));

  // Without an account the launch stops before the console is touched.
  EXPECT_FALSE(play::launch_instance(id, std::nullopt));
  // An empty log shows that the refused launch wrote no line of its own, not even a launcher line.
  EXPECT_TRUE(console::get_game_log(id)->empty());

  auto started = auth::login_start();
  ASSERT_TRUE(started) << started.error().message;
  sign_in.queue_token(sign_in.grant());
  auto signed_in = auth::login_poll(sign_in.device_code, 5, 900);
  ASSERT_TRUE(signed_in) << signed_in.error().message;

  const fs::path game = *mc::game_dir(id);
  test::write_file(game / "exit-code.txt", "3\n");
  auto launched = play::launch_instance(id, Quick{.server = std::string("play.example.net:25570")});
  ASSERT_TRUE(launched) << launched.error().message;
  // By the time the launch returns, the preparation mark is gone. From here on the instance counts
  // as running, not as getting ready.
  EXPECT_FALSE(mc::is_getting_ready(id));

  // The launch returns without waiting for the game's exit, so the end event has to be polled for.
  ASSERT_TRUE(test::eventually([&] { return !games.taken().empty(); }));
  auto end = games.taken().front();
  // Comparing the dumped text of ordered JSON checks the order of the keys as well as their
  // values, and fails on an extra key.
  EXPECT_EQ(end.dump(),
            ordered_json({{"id", id}, {"running", false}, {"code", 3}, {"forced", false}}).dump());
  // Checked without a wait: the game must already be off the running list when its end event is
  // seen.
  EXPECT_FALSE(mc::is_running(id));

  // The client records one argument per line, so a match on a flag, a line break and its value
  // proves that the two are neighbours and in the right order.
  auto args = test::read_file(game / "game-args.txt");
  EXPECT_NE(args.find("--username\nSteve\n"), std::string::npos);
  EXPECT_NE(args.find("--accessToken\n" + sign_in.game_token + "\n"), std::string::npos);
  EXPECT_NE(args.find("--quickPlayMultiplayer\nplay.example.net:25570\n"), std::string::npos);

  // The closing line may come after the end event, so it gets a wait of its own. Only then is the
  // log copied for the checks below.
  ASSERT_TRUE(test::eventually([&] {
    return contains(*console::get_game_log(id), "Minecraft stopped with code 3: the lines above say why");
  }));
  auto lines = *console::get_game_log(id);
  for (const char* text :
       {"[Launcher] Getting Tour ready", "[Launcher] Starting Minecraft 1.20.1 with Java 17",
        "[Launcher] Going straight to play.example.net:25570",
        "[Render thread/INFO]: Setting user: Steve", "Plain line from the game",
        "Warning line on stderr"})
    EXPECT_TRUE(contains(lines, text)) << text;
  // The token was on the command line, as the arguments above show, so its absence here means that
  // the console does not repeat it.
  EXPECT_FALSE(contains(lines, sign_in.game_token));

  auto output = test::read_file(game / "logs" / "launcher-output.log");
  // The file on disk takes the game's own output only. The launcher's lines appear in the console
  // but must not be mixed into this file.
  EXPECT_NE(output.find("Plain line from the game"), std::string::npos);
  EXPECT_EQ(output.find("[Launcher]"), std::string::npos);
  // Nothing before the launch set a time, so a value above 0 was stored by the launch itself.
  EXPECT_GT(mc::load_instance(id)->last_played, 0u);

  // The launch left the in-game client mod its service token, and the end of
  // the only game cleared the presence (posting it is switched off here).
  ASSERT_TRUE(test::eventually([] { return fs::exists(shared_dir() / "service.json"); }));
  auto service_file = read_json_file(shared_dir() / "service.json");
  ASSERT_TRUE(service_file);
  // The presence clear at the end may have signed in beside it: either token will do.
  auto handed_out = corvane.tokens();
  EXPECT_NE(std::ranges::find(handed_out, (*service_file)["token"].get<std::string>()),
            handed_out.end());
  // The token differs between runs and was checked above. With it removed, the rest can be
  // compared whole, so an unexpected extra key would fail the test.
  service_file->erase("token");
  EXPECT_EQ(*service_file, json({{"expires", 4'102'444'800u},
                                 {"shareServer", false},
                                 {"uuid", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"}}));
  // The request may still be on its way when the game has ended. Listing the methods afterwards
  // proves that the single request was the clearing one and that nothing was posted.
  ASSERT_TRUE(test::eventually([&] { return corvane.count("/v1/presence") == 1; }));
  std::vector<std::string> presence;
  for (const auto& r : corvane.requests())
    if (r.path == "/v1/presence") presence.push_back(r.method);
  EXPECT_EQ(presence, std::vector<std::string>{"DELETE"});
}

TEST_F(PlayEndToEnd, StopForceClosesTheLaunchedGame) {
  const std::string id = ready_instance();
  const fs::path game = *mc::game_dir(id);
  // With this word in place of a number the client stays up until it is stopped, so the test
  // decides when it ends.
  test::write_file(game / "exit-code.txt", "wait\n");
  ASSERT_TRUE(play::launch_instance(id, std::nullopt));
  // Waiting for a line of the game's output makes sure that the client itself is running before
  // the second launch and the stop.
  ASSERT_TRUE(
      test::eventually([&] { return contains(*console::get_game_log(id), "Plain line from the game"); }));
  // The refusal must leave the first game alone; the stop below still finds it and ends it.
  EXPECT_EQ(play::launch_instance(id, std::nullopt).error().message, "This instance is already running.");

  ASSERT_TRUE(play::stop_instance(id));
  ASSERT_TRUE(test::eventually([&] { return !games.taken().empty(); }));
  auto end = games.taken().front();
  // This flag tells a stop asked for by the player from an exit of the game's own, which reported
  // false in the test above.
  EXPECT_TRUE(end["forced"].get<bool>());
  EXPECT_FALSE(mc::is_running(id));
  ASSERT_TRUE(
      test::eventually([&] { return contains(*console::get_game_log(id), "[Launcher] Force closed"); }));
}

// A Fabric instance the client mod fits: Play adds Fabric API for it, then
// what the mods require, and names in the console what the catalogue lacks
// and what the player switched off.
TEST_F(PlayEndToEnd, AFabricLaunchAddsWhatTheModsNeed) {
  test::LoaderSites sites;
  test::ModrinthFake modrinth;
  // Both fakes are routed before the instance is created, so that the loader and catalogue
  // requests of every later step reach them.
  sites.route();
  modrinth.route();
  json document = test::fixture("versions/1.20.1.json");
  // The 1.20.1 fixture is published again under the version this test plays, which saves a second
  // fixture. The client mod needs this version: it is among the files expected in the mods folder
  // at the end.
  document["id"] = "1.21.11";
  mirror.publish_version(document, test::fixture("assets/1.12.trimmed.json"),
                         {.jar = test::fake_game_jar()});
  // The profile is served once to get its document, then served again at the same path with the
  // main class replaced, so the loader's own main class is never started.
  json profile = sites.serve_profile(false, "1.21.11", "0.16.9", "");
  profile["mainClass"] = test::kFakeGameMainClass;  // the stand-in game starts in its place
  sites.server().serve_json(test::LoaderSites::profile_path(false, "1.21.11", "0.16.9"),
                            profile.dump());
  modrinth.add_project({.id = "B3aC0vNL", .slug = "fabric-api", .title = "Fabric API"});
  modrinth.add_version({.id = "fapi1",
                        .project_id = "B3aC0vNL",
                        .version_number = "0.100.0",
                        .game_versions = {"1.21.11"},
                        .files = {{.filename = "fabric-api-0.100.0.jar",
                                   .content = test::fabric_jar("fabric-api", {}, {"fabric"})}}});
  // The project id, the slug and the mod id in the jar all differ here: ClothCfg, cloth-config and
  // cloth-config2. The mod id that shelves.jar asks for has to be led to the right project.
  modrinth.add_project({.id = "ClothCfg", .slug = "cloth-config", .title = "Cloth Config"});
  modrinth.add_version({.id = "cloth1",
                        .project_id = "ClothCfg",
                        .version_number = "15",
                        .game_versions = {"1.21.11"},
                        .files = {{.filename = "cloth-config-15.jar",
                                   .content = test::fabric_jar("cloth-config2")}}});

  // The catalogue does offer a newer Lib Thing. If version 2 is missing from the mods folder at
  // the end, that is because of the switched-off copy and not because there was nothing to
  // download.
  modrinth.add_project({.id = "LibThing", .slug = "lib-thing", .title = "Lib Thing"});
  modrinth.add_version({.id = "lib2",
                        .project_id = "LibThing",
                        .version_number = "2",
                        .game_versions = {"1.21.11"},
                        .files = {{.filename = "lib-thing-2.jar",
                                   .content = test::fabric_jar("lib_thing")}}});

  auto made = app::create_instance("Fabric tour", "1.21.11", "fabric", "0.16.9");
  ASSERT_TRUE(made) << made.error().message;
  const std::string id = (*made)["id"];
  const fs::path mods = *mc::game_dir(id) / "mods";
  // The three requirements take three different paths: cloth-config2 can be downloaded, secretmod
  // is in no catalogue entry, and lib_thing is present but switched off.
  test::write_file(mods / "shelves.jar",
                   test::fabric_jar("shelves", {"cloth-config2", "secretmod", "lib_thing"}));
  // The player switched Lib Thing off: it stays off and stays.
  test::write_file(mods / "lib-thing-1.jar.disabled", test::fabric_jar("lib_thing"));
  const installed::Entry lib{.source = "modrinth", .project = "LibThing", .title = "Lib Thing",
                             .version = "1"};
  ASSERT_TRUE(installed::change_content_ledger(id, [&](installed::ContentLedger& ledger) {
    // The ledger key is the plain file name, without the .disabled ending that the file has on
    // disk, so switching a mod off does not change its key.
    ledger["lib-thing-1.jar"] = lib;
    return true;
  }));
  ASSERT_TRUE(mc::install_instance(id));
  ASSERT_TRUE(auth::login_start());
  sign_in.queue_token(sign_in.grant());
  ASSERT_TRUE(auth::login_poll(sign_in.device_code, 5, 900));

  auto launched = play::launch_instance(id, std::nullopt);
  ASSERT_TRUE(launched) << launched.error().message;
  ASSERT_TRUE(test::eventually([&] { return !games.taken().empty(); }));

  // The whole folder is compared. A downloaded lib-thing-2.jar, a switched-off file turned on
  // again or a leftover partial download would each fail here.
  EXPECT_EQ(test::tree(mods),
            (std::set<std::string>{"cloth-config-15.jar", "corvane-client.jar",
                                   "fabric-api-0.100.0.jar", "lib-thing-1.jar.disabled",
                                   "shelves.jar"}));
  auto ledger = installed::load_content_ledger(id);
  // The entry must be equal in every field, so the launch neither updated the switched-off mod's
  // version nor dropped its record.
  EXPECT_EQ(ledger["lib-thing-1.jar"], lib);
  EXPECT_EQ(ledger["fabric-api-0.100.0.jar"].title, "Fabric API");
  EXPECT_EQ(ledger["fabric-api-0.100.0.jar"].project, "B3aC0vNL");
  EXPECT_EQ(ledger["cloth-config-15.jar"].project, "cloth-config");  // by the slug table
  EXPECT_EQ(ledger["corvane-client.jar"].source, "corvane");
  auto lines = *console::get_game_log(id);
  EXPECT_TRUE(contains(lines, "[Launcher] Added what the mods need: cloth-config-15.jar"));
  EXPECT_TRUE(contains(lines, "[Launcher] Lib Thing is switched off; shelves.jar needs it."));
  EXPECT_TRUE(contains(lines, "[Launcher] Not found on Modrinth, so not added: secretmod"));
}

}  // namespace
}  // namespace cv
