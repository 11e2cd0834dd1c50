// An instance's content over HTTP through the loopback test host: the list
// with what the ledger and the files say, switching an item off and on, and
// removing it, also on a full disk and from a read-only folder.
#include <gtest/gtest.h>

#include <optional>

#include "fakes/zip_maker.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "mc/running_games.hpp"
#include "support/files.hpp"
#include "support/small_disk.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

using ContentThroughHost = test::HostCase;

TEST_F(ContentThroughHost, ListSwitchAndRemove) {
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  auto game = *mc::game_dir(id);
  fs::create_directories(game / "mods");
  fs::create_directories(game / "resourcepacks");
  test::write_zip(game / "mods" / "sodium.jar",
                  {{"fabric.mod.json", R"({"id": "sodium", "name": "Sodium", "version": "0.5.13",
                     "description": "Fast", "authors": ["JellySquid"]})"}});
  test::write_zip(game / "resourcepacks" / "Faithful.zip",
                  {{"pack.mcmeta", R"({"pack": {"description": "\u00a7732x"}})"}});
  ASSERT_TRUE(installed::save_content_ledger(
      id, {{"sodium.jar", {"modrinth", "AANobbMI", "Sodium (catalogue)", "https://i/s.png", ""}}}));

  const json sodium = {{"file", "sodium.jar"},       {"kind", "mod"},
                       {"enabled", true},            {"title", "Sodium (catalogue)"},
                       {"icon", "https://i/s.png"},  {"version", "0.5.13"},
                       {"source", "modrinth"},       {"project", "AANobbMI"},
                       {"description", "Fast"},      {"authors", "JellySquid"}};
  const json faithful = {{"file", "Faithful.zip"}, {"kind", "resourcepack"}, {"enabled", true},
                         {"title", "Faithful"},    {"icon", ""},             {"version", ""},
                         {"source", ""},           {"project", ""},          {"description", "32x"},
                         {"authors", ""}};
  auto [listed_status, listed] = call("list_mods", {{"instance", id}});
  ASSERT_EQ(listed_status, 200) << listed.dump();
  EXPECT_EQ(listed, json({faithful, sodium}));
  // The keys come in the record's order.
  httplib::Client client("127.0.0.1", port_);
  auto raw = client.Post("/ipc/list_mods", json({{"instance", id}}).dump(), "application/json");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->body.starts_with(
      R"([{"file":"Faithful.zip","kind":"resourcepack","enabled":true,"title":"Faithful",)"
      R"("icon":"","version":"","source":"","project":"","description":"32x","authors":""},)"))
      << raw->body;

  const json switch_args = {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar"}};
  EXPECT_EQ(call("toggle_mod", switch_args), std::make_pair(200, json(nullptr)));
  auto switched = call("list_mods", {{"instance", id}}).second;
  ASSERT_EQ(switched.size(), 2u);
  EXPECT_EQ(switched[1]["file"], "sodium.jar.disabled");
  EXPECT_EQ(switched[1]["enabled"], false);
  EXPECT_EQ(switched[1]["project"], "AANobbMI");
  EXPECT_EQ(call("toggle_mod", switch_args),
            std::make_pair(400, json("Couldn't switch it: No such file or directory (os error 2).")));

  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar.disabled"}}),
            std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(fs::exists(game / "mods" / "sodium.jar.disabled"));
  EXPECT_TRUE(installed::load_content_ledger(id).empty());
  EXPECT_EQ(call("list_mods", {{"instance", id}}), std::make_pair(200, json({faithful})));
  // Already gone: nothing to remove, and no refusal.
  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar"}}),
            std::make_pair(200, json(nullptr)));
}

// The instances on a small disk of their own, the mods folder on another.
class RemovingOnAFaultyDisk : public test::HostCase {
 protected:
  void SetUp() override {
    HostCase::SetUp();
    CV_NEED_MOUNT(disk);
    id = create_instance();
    ASSERT_FALSE(id.empty());
    mods = *mc::game_dir(id) / "mods";
    mods_disk.emplace(mods, 1 << 20);
    CV_NEED_MOUNT(*mods_disk);
    installed::ContentLedger ledger;
    for (const std::string project : {"P1", "P2", "P7"})
      ledger["mod" + project.substr(1) + ".jar"] = {"modrinth", project, "Mod " + project, "", "1.0"};
    ASSERT_TRUE(installed::save_content_ledger(id, ledger));
    for (const std::string name : {"mod1.jar", "mod2.jar"}) test::write_file(mods / name, "jar");
  }

  std::pair<int, json> remove(const std::string& file) {
    return call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", file}});
  }

  test::SmallDisk disk{env.data() / "CorvaneLauncher" / "instances", 1 << 20};
  std::optional<test::SmallDisk> mods_disk;
  std::string id;
  fs::path mods;
};

// A full disk refuses the ledger's write before the jar goes: the mod stays
// whole, with its entry, and goes once there is room.
TEST_F(RemovingOnAFaultyDisk, AFullDiskKeepsTheModWithItsEntry) {
  ASSERT_TRUE(disk.fill());
  EXPECT_EQ(remove("mod1.jar"), std::make_pair(400, json("No space left on device (os error 28)")));
  EXPECT_TRUE(fs::exists(mods / "mod1.jar"));
  EXPECT_TRUE(installed::load_content_ledger(id).contains("mod1.jar"));

  disk.make_room();
  EXPECT_EQ(remove("mod1.jar"), std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(fs::exists(mods / "mod1.jar"));
  auto ledger = installed::load_content_ledger(id);
  EXPECT_FALSE(ledger.contains("mod1.jar"));
  EXPECT_EQ(ledger.size(), 2u);
  // A mod whose file is already gone loses its entry and nothing else.
  EXPECT_EQ(remove("mod7.jar"), std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(installed::load_content_ledger(id).contains("mod7.jar"));
}

// A jar that cannot be deleted keeps its entry, and the sentence names the
// cause: the game only while one of the instance's runs.
TEST_F(RemovingOnAFaultyDisk, AJarThatStaysKeepsItsEntryAndTheRealCause) {
  ASSERT_TRUE(mods_disk->set_read_only(true));
  EXPECT_EQ(remove("mod2.jar"),
            std::make_pair(400, json("Couldn't remove it: Read-only file system (os error 30)")));
  mc::add_running_game({.id = id, .pid = 1});
  EXPECT_EQ(remove("mod2.jar"),
            std::make_pair(400, json("Couldn't remove it. Close Minecraft first if it's running.")));
  mc::remove_running_game(id);
  EXPECT_TRUE(fs::exists(mods / "mod2.jar"));
  EXPECT_EQ(installed::load_content_ledger(id).at("mod2.jar").project, "P2");
  ASSERT_TRUE(mods_disk->set_read_only(false));
}

TEST_F(ContentThroughHost, RefusalsAnswerTheirSentences) {
  struct Case {
    const char* command;
    json args;
    std::string expected;
  } cases[] = {
      {"list_mods", {{"instance", "a/b"}}, "\"a/b\" can't be used as a name."},
      {"toggle_mod", {{"instance", "box"}, {"kind", "mods"}, {"file", "x.jar"}},
       "Unknown kind of content."},
      {"remove_mod", {{"instance", "box"}, {"kind", "mod"}, {"file", "../x.jar"}},
       "Refused the file name ../x.jar."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), std::make_pair(400, json(c.expected))) << c.command;
  auto [status, answer] = call("toggle_mod", {{"instance", "box"}, {"kind", "mod"}});
  EXPECT_EQ(status, 400);
  EXPECT_NE(answer.get<std::string>().find("invalid args `file` for command `toggle_mod`"),
            std::string::npos)
      << answer.dump();
  EXPECT_EQ(call("list_mods", {{"instance", "nobody"}}), std::make_pair(200, json::array()));
}

}  // namespace
}  // namespace cv
