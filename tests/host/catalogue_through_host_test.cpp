// The catalogue over HTTP through the loopback test host against the Modrinth
// fake: a search, an install with its dependency, and the fixer after it.
#include <gtest/gtest.h>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "mc/instance.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

class CatalogueThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    HostCase::SetUp();
  }
  void TearDown() override {
    HostCase::TearDown();
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }

  test::ModrinthFake modrinth;
};

TEST_F(CatalogueThroughHost, SearchInstallAndFix) {
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());

  modrinth.set_search_answer(json::parse(R"({"total_hits": 1, "hits": [{"project_id": "alpha",
      "slug": "alpha-slug", "project_type": "mod", "title": "Alpha", "downloads": 10}]})"));
  json search = {{"source", "modrinth"}, {"query", " alpha "}, {"kind", "mod"},
                 {"mcVersion", "1.20.1"}, {"loader", "fabric"}, {"offset", 0}};
  auto [found_status, found] = call("search_mods", search);
  ASSERT_EQ(found_status, 200) << found.dump();
  EXPECT_EQ(found["total"], 1);
  EXPECT_EQ(found["hits"][0]["url"], "https://modrinth.com/mod/alpha-slug");
  EXPECT_EQ(modrinth.server().requests().back().query.substr(0, 12), "query=alpha&");

  // alpha's version requires bravo; bravo's jar asks for cloth-config2, which
  // the catalogue does not list as a dependency.
  modrinth.add_mod("alpha", "alpha", {"bravo"});
  modrinth.add_mod("bravo", "bravo", {}, {"cloth-config2", "secretmod"});
  modrinth.add_project({.id = "ClothCfg", .slug = "cloth-config", .title = "Cloth Config"});
  modrinth.add_version({.id = "cloth1", .project_id = "ClothCfg", .version_number = "15",
                        .files = {{.filename = "cloth-config-15.jar",
                                   .content = test::fabric_jar("cloth-config2")}}});
  auto [installed_status, installed] =
      call("install_mod", {{"instance", id}, {"source", "modrinth"}, {"project", "alpha"},
                           {"kind", "mod"}, {"title", "Alpha"}, {"icon", ""}, {"version", nullptr}});
  ASSERT_EQ(installed_status, 200) << installed.dump();
  EXPECT_EQ(installed, json({"alpha-1.0.0.jar", "bravo-1.0.0.jar"}));

  auto [fixed_status, fixed] = call("fix_dependencies", {{"instance", id}});
  ASSERT_EQ(fixed_status, 200) << fixed.dump();
  EXPECT_EQ(fixed.dump(), R"({"added":["cloth-config-15.jar"],"unknown":["secretmod"]})");
  EXPECT_EQ(test::tree(*mc::game_dir(id) / "mods"),
            (std::set<std::string>{"alpha-1.0.0.jar", "bravo-1.0.0.jar", "cloth-config-15.jar"}));
  EXPECT_EQ(installed::load_content_ledger(id).size(), 3u);
}

TEST_F(CatalogueThroughHost, RefusalsAreSentences) {
  struct Case {
    std::string command;
    json args;
    std::string sentence;
  } cases[] = {
      {"search_mods",
       {{"source", "curseforge"}, {"query", ""}, {"kind", "mod"}, {"mcVersion", ""},
        {"loader", ""}, {"offset", 0}},
       "CurseForge isn't available in this version of the launcher yet."},
      {"search_mods",
       {{"source", "modrinth"}, {"query", ""}, {"kind", "mod"}, {"mcVersion", ""}, {"loader", ""}},
       "invalid args `offset` for command `search_mods`: command search_mods missing required "
       "key offset"},
      {"install_mod",
       {{"instance", "nobody"}, {"source", "modrinth"}, {"project", "alpha"}, {"kind", "mod"},
        {"title", ""}, {"icon", ""}},
       "That instance no longer exists."},
      {"install_mod",
       {{"instance", "a"}, {"source", "modrinth"}, {"project", "alpha"}, {"kind", "mod"},
        {"title", ""}, {"icon", ""}, {"version", 3}},
       "invalid args `version` for command `install_mod`: invalid type: integer `3`, expected a "
       "string"},
      {"fix_dependencies", {{"instance", "nobody"}}, "That instance no longer exists."},
  };
  for (const auto& c : cases) {
    auto [status, answer] = call(c.command, c.args);
    EXPECT_EQ(status, 400) << c.command;
    EXPECT_EQ(answer, c.sentence) << c.command;
  }
  EXPECT_TRUE(modrinth.server().requests().empty());
}

}  // namespace
}  // namespace cv
