// Share codes and parties over HTTP through the in-process test host,
// against the fakes of the Corvane service and the catalogue: an instance
// made with create_instance shared, looked up and installed, and a party
// made, read and left.
#include <gtest/gtest.h>

#include <unistd.h>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "support/desktop_fakes.hpp"
#include "support/events.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

// Runs share and party commands as a signed-in player, and checks the answers against the files on
// disk, the job events and the calls that reached the service. Whether a mod travels by code
// depends on the catalogue fake: a jar with the same bytes as a catalogued file counts as shared,
// and other files in the mods folder are named as left out. Settings and catalogue routes are in
// place before the base fixture's set-up. Each test makes its own instance or party, and codes are
// expected to start at SH0001.
class SharingThroughHost : public test::SignedInHostCase {
 protected:
  void SetUp() override {
    Settings settings;
    // Keeps the launcher from adding jars of its own, which would upset the file counts and
    // left-out lists below.
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
    modrinth.route();
    SignedInHostCase::SetUp();
  }

  test::ModrinthFake modrinth;
};

TEST_F(SharingThroughHost, ShareLookUpAndInstallACode) {
  const std::string id = create_instance({.name = "Friday", .loader_version = "0.15.11"});
  ASSERT_FALSE(id.empty());
  // The content here must equal the bytes written to lithium.jar below. That match gives "files":
  // 1, while mine.jar has no match and lands in "leftOut".
  modrinth.add_version({.id = "v1", .project_id = "lithium",
                        .files = {{.filename = "lithium.jar", .content = "lithium bytes"}}});
  test::write_file(*mc::game_dir(id) / "mods" / "lithium.jar", "lithium bytes");
  test::write_file(*mc::game_dir(id) / "mods" / "mine.jar", "mine");

  auto [shared_status, shared] = call("share_create", {{"instance", id}});
  ASSERT_EQ(shared_status, 200) << shared.dump();
  EXPECT_EQ(shared, json({{"code", "SH0001"}, {"expires", 1'700'604'800}, {"files", 1},
                          {"leftOut", {"mine.jar"}}}));

  // Codes are accepted in lower case here and with a hyphen in the import below. Both "sh0001" and
  // "SH-0001" come down to SH0001.
  EXPECT_EQ(call("share_lookup", {{"code", "sh0001"}}),
            std::make_pair(200, json({{"files", 1}, {"from", "Steve"}, {"loader", "fabric"},
                                      {"name", "Friday"}, {"version", "1.20.1"}})));
  auto [imported_status, imported] = call("share_import", {{"code", "SH-0001"}});
  ASSERT_EQ(imported_status, 200) << imported.dump();
  EXPECT_EQ(imported["instance"]["name"], "Friday");
  // The import makes a second instance beside the first. They share a name, so only the ID tells
  // them apart.
  EXPECT_NE(imported["instance"]["id"], id);
  EXPECT_EQ(imported["skipped"], json::array());
  EXPECT_EQ(test::read_file(*mc::game_dir(imported["instance"]["id"].get<std::string>()) / "mods" /
                            "lithium.jar"),
            "lithium bytes");
  // What the import kept in the cache while it worked must be gone once it has finished.
  EXPECT_EQ(test::tree(cache_dir() / "modpacks"), std::set<std::string>{});

  // SH01 is refused for its length, while ZZZZZZ below has the right form and fails because nobody
  // shared it. The two get different messages.
  EXPECT_EQ(call("share_lookup", {{"code", "SH01"}}),
            std::make_pair(400, json("A share code has 6 letters and numbers.")));
  EXPECT_EQ(call("share_import", {{"code", "ZZZZZZ"}}),
            std::make_pair(400, json("No instance has that code. Codes work for 7 days.")));
  EXPECT_EQ(call("share_create", {{"instance", "nobody"}}),
            std::make_pair(400, json("That instance no longer exists.")));
}

// The page names the job from the press on: its mark is taken before the
// code is fetched and let go once the new instance holds its own, or when
// the code fails.
TEST_F(SharingThroughHost, AnInstallFromACodeIsNamedWhileItsCodeIsFetched) {
  const std::string id = create_instance({.name = "Friday", .loader_version = "0.15.11"});
  ASSERT_FALSE(id.empty());
  // Puts SH0001 on the service for the first case. ZZZZZZ is left unknown so that the second
  // fails.
  ASSERT_EQ(call("share_create", {{"instance", id}}).first, 200);
  struct Case {
    const char* code;
    int status;
    std::vector<std::string> first_jobs;  // the jobs of each id, in the order first named
  } cases[] = {
      {"SH0001", 200, {"Setting up the shared instance", "Installing Friday"}},
      {"ZZZZZZ", 400, {"Setting up the shared instance"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A new recorder for each case keeps the first import's events out of the second's lists.
    test::EventRecorder events;
    EXPECT_EQ(call("share_import", {{"code", c.code}}).first, c.status);
    std::vector<std::string> named;
    std::set<std::string> held;
    for (const auto& e : events.payloads("jobs")) {
      const std::string holder = e["id"];
      // An empty job list means the ID has let go. Otherwise only the first event of a hold is
      // noted, as later ones find the ID already in `held`. For SH0001, one ID brings "Setting up
      // the shared instance", the new instance's ID brings "Installing Friday", and both are
      // erased by the end.
      if (e["jobs"].empty()) {
        held.erase(holder);
      } else if (held.insert(holder).second) {
        named.push_back(e["jobs"][0]);
      }
    }
    EXPECT_EQ(named, c.first_jobs);
    // Nothing may still be marked as busy, even after the import that failed.
    EXPECT_EQ(held, std::set<std::string>{});
  }
}

// What the launcher keeps for itself beside the player's files, at any depth
// of the game directory, travels in neither an export nor a share code.
TEST_F(SharingThroughHost, TheLaunchersOwnFilesTravelInNoExportNorCode) {
  test::FakeOpener opener;
  const std::string id = create_instance({.name = "Friday", .loader_version = "0.15.11"});
  ASSERT_FALSE(id.empty());
  const std::filesystem::path game = *mc::game_dir(id);
  modrinth.add_version({.id = "v1", .project_id = "lithium",
                        .files = {{.filename = "lithium.jar", .content = "lithium bytes"}}});
  // The host runs inside this process, so temporary names with this process ID look like ones the
  // launcher is using right now.
  const std::string pid = std::to_string(::getpid());
  test::write_file(game / "mods" / "lithium.jar", "lithium bytes");
  // Each file holds its own path as text. config/.hidden.toml is there to show that a leading dot
  // alone doesn't make a file the launcher's.
  for (const char* players :
       {"mods/notes.txt", "config/cfg.toml", "config/.hidden.toml", "config/deep/a.json"})
    test::write_file(game / players, players);
  // Covers downloads, a partial download, the set-aside folder name and temporary writes, at
  // several depths. The shaderpacks folder holds nothing else, so any entry from it in the export
  // would be a leak.
  const std::vector<std::string> ours = {
      "mods/.lithium.jar.0123456789abcdef.download",
      "config/.cfg.toml.0123456789abcdef.download",
      "config/deep/.b.json.fedcba9876543210.download.part",
      "config/deep/.corvane-set-aside",
      "config/deep/a.json.tmp." + pid + ".0",
      "shaderpacks/settings.txt.tmp." + pid + ".1"};
  for (const auto& path : ours) test::write_file(game / path, "ours");

  auto [exported_status, exported] = call("export_mrpack", {{"instance", id}, {"withConfig", true}});
  ASSERT_EQ(exported_status, 200) << exported.dump();
  auto names = test::zip_names(exported.get<std::string>());
  // lithium.jar is missing from the overrides because a catalogued file is listed in
  // modrinth.index.json instead of being packed. Comparing sets leaves the order in the archive
  // free.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"overrides/mods/notes.txt", "overrides/config/cfg.toml",
                                   "overrides/config/.hidden.toml",
                                   "overrides/config/deep/a.json", "modrinth.index.json"}));

  auto [shared_status, shared] = call("share_create", {{"instance", id}});
  ASSERT_EQ(shared_status, 200) << shared.dump();
  EXPECT_EQ(shared["files"], 1);
  // Only the player's own file is reported, by its bare name. The launcher's download file in the
  // same folder is passed over without a mention.
  EXPECT_EQ(shared["leftOut"], json({"notes.txt"}));
}

TEST_F(SharingThroughHost, MakeReadAnswerAndLeaveAParty) {
  auto [set_status, set] = call("party_set", {{"create", true},
                                              {"label", " Night "},
                                              {"share", "SH0001"},
                                              {"server", "play.example.net"}});
  ASSERT_EQ(set_status, 200) << set.dump();
  EXPECT_EQ(set["party"]["label"], "Night");
  // Reading the party must give the same document that making it did, with the label already
  // trimmed.
  EXPECT_EQ(call("party_get"), std::make_pair(200, set));
  EXPECT_EQ(call("party_ready", {{"ready", true}}).first, 200);
  // This and the next two commands are refused before anything is sent, which the list of calls at
  // the end confirms.
  EXPECT_EQ(call("party_answer", {{"party", "NOT-A-PARTY"}, {"yes", true}}),
            std::make_pair(400, json("That party isn't there any more.")));
  EXPECT_EQ(call("party_invite", {{"uuid", "someone"}}),
            std::make_pair(400, json("That isn't a player ID.")));
  // "yes" is a string where a boolean is needed, so the command fails on its arguments.
  EXPECT_EQ(call("party_set", {{"create", "yes"}, {"label", ""}, {"share", ""}, {"server", ""}})
                .first,
            400);
  auto [left_status, left] = call("party_leave");
  ASSERT_EQ(left_status, 200);
  EXPECT_EQ(left["party"], nullptr);
  std::vector<std::string> party_calls;
  for (const auto& c : world.service.calls())
    if (c.find("/v1/party") != std::string::npos) party_calls.push_back(c);
  // Seven party commands were posted and only four calls went out. The list is exact and in order,
  // so an extra call from a refused command would fail here.
  EXPECT_EQ(party_calls, (std::vector<std::string>{"POST /v1/party", "GET /v1/party",
                                                   "POST /v1/party/ready",
                                                   "POST /v1/party/leave"}));
}

}  // namespace
}  // namespace cv
