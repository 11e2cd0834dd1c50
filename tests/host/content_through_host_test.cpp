// An instance's content over HTTP through the loopback test host: the list
// with what the ledger and the files say, switching an item off and on, and
// removing it.
#include <gtest/gtest.h>

#include "fakes/zip_maker.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "support/files.hpp"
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
  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar"}}),
            std::make_pair(400, json("Couldn't remove it. Close Minecraft first if it's running.")));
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
