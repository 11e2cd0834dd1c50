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

namespace fs = std::filesystem;

// Puts the Modrinth fake behind the host's outgoing requests, so each test drives real host
// commands through call() and then looks at the answers, the files on disk, the ledger and what
// the fake was asked.
class CatalogueThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    // Retries go ahead without waiting, so a failing request does not slow the test.
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    // The fake is routed before the base set-up, so the routes are already there for whatever that
    // starts.
    modrinth.route();
    HostCase::SetUp();
  }
  void TearDown() override {
    // Reverse order of SetUp: the base is torn down while the routes still stand, and only then
    // are the hooks removed. They belong to net, not to the fixture, and would otherwise carry
    // over into later tests.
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
  // The spaces around the query are deliberate: the check on the recorded request below expects
  // them to be trimmed.
  json search = {{"source", "modrinth"}, {"query", " alpha "}, {"kind", "mod"},
                 {"mcVersion", "1.20.1"}, {"loader", "fabric"}, {"offset", 0}};
  auto [found_status, found] = call("search_mods", search);
  ASSERT_EQ(found_status, 200) << found.dump();
  EXPECT_EQ(found["total"], 1);
  // The link is built from the kind and the slug, not from the project id "alpha".
  EXPECT_EQ(found["hits"][0]["url"], "https://modrinth.com/mod/alpha-slug");
  // "query=alpha&" is 12 characters long; the "&" proves that nothing trails the trimmed word.
  EXPECT_EQ(modrinth.server().requests().back().query.substr(0, 12), "query=alpha&");

  // alpha's version requires bravo; bravo's jar asks for cloth-config2, which
  // the catalogue does not list as a dependency.
  modrinth.add_mod("alpha", "alpha", {"bravo"});
  // No project here offers secretmod, so the fixer can only report it as unknown, while
  // cloth-config2 can be found.
  modrinth.add_mod("bravo", "bravo", {}, {"cloth-config2", "secretmod"});
  // The slug "cloth-config" differs from the mod id "cloth-config2" that the jar asks for, so the
  // fixer has to get from one to the other.
  modrinth.add_project({.id = "ClothCfg", .slug = "cloth-config", .title = "Cloth Config"});
  modrinth.add_version({.id = "cloth1", .project_id = "ClothCfg", .version_number = "15",
                        .files = {{.filename = "cloth-config-15.jar",
                                   .content = test::fabric_jar("cloth-config2")}}});
  auto [installed_status, installed] =
      call("install_mod", {{"instance", id}, {"source", "modrinth"}, {"project", "alpha"},
                           {"kind", "mod"}, {"title", "Alpha"}, {"icon", ""}, {"version", nullptr}});
  ASSERT_EQ(installed_status, 200) << installed.dump();
  // Bravo comes along as alpha's listed dependency. What bravo's jar asks for beyond that is not
  // installed yet; that is left to the fixer.
  EXPECT_EQ(installed, json({"alpha-1.0.0.jar", "bravo-1.0.0.jar"}));

  auto [fixed_status, fixed] = call("fix_dependencies", {{"instance", id}});
  ASSERT_EQ(fixed_status, 200) << fixed.dump();
  // Compared as text, so the order of the keys is checked as well as their values.
  EXPECT_EQ(fixed.dump(),
            R"({"added":["cloth-config-15.jar"],"switched_off":[],"unknown":["secretmod"]})");
  EXPECT_EQ(test::tree(*mc::game_dir(id) / "mods"),
            (std::set<std::string>{"alpha-1.0.0.jar", "bravo-1.0.0.jar", "cloth-config-15.jar"}));
  // One record for each of the three jars, so the fixer's addition is recorded just like the
  // installs.
  EXPECT_EQ(installed::load_content_ledger(id).size(), 3u);
}

// The page's road: X switched off, then an install of an unrelated P and
// the fixer after it. Y still needs X; the fixer brings no copy of X, deletes
// nothing and names the switched-off file.
TEST_F(CatalogueThroughHost, TheFixerKeepsASwitchedOffPick) {
  modrinth.add_project({.id = "XMODxxxx", .slug = "x", .title = "X Mod"});
  // Two versions of X, so a pin to 0.9 can be told apart from the fixer's own choice, 1.0.
  for (const auto& [version, number] : {std::pair{"x10", "1.0"}, std::pair{"x09", "0.9"}})
    modrinth.add_version({.id = version, .project_id = "XMODxxxx", .version_number = number,
                          .files = {{.filename = std::string("x-") + number + ".jar",
                                     .content = test::fabric_jar("x")}}});
  modrinth.add_project({.id = "YMODyyyy", .slug = "y", .title = "Y Mod"});
  // Y needs X twice over: in its catalogue dependencies and in its jar. The row copied in by hand
  // has only the jar to go by.
  modrinth.add_version({.id = "y10", .project_id = "YMODyyyy", .version_number = "1.0",
                        .files = {{.filename = "y-1.0.jar",
                                   .content = test::fabric_jar("y", {"x"})}},
                        .dependencies = {{.project_id = "XMODxxxx"}}});
  modrinth.add_mod("pmod", "p");
  auto install = [&](const std::string& id, const std::string& project, const std::string& title,
                     const json& version) {
    return call("install_mod", {{"instance", id}, {"source", "modrinth"}, {"project", project},
                                {"kind", "mod"}, {"title", title}, {"icon", ""},
                                {"version", version}});
  };
  // An id such as "x09" pins a version and null leaves the choice to the launcher. The empty
  // string is only a marker for the row copied in by hand and is never sent.
  struct Case {
    std::string what;
    json pin;          // X installed from the catalogue with this pin, else copied in by hand
    std::string file;  // X's file, switched off
    std::string switched_off;
  } cases[] = {
      {"X pinned to 0.9", "x09", "x-0.9.jar",
       R"([{"file":"x-0.9.jar.disabled","title":"X Mod","needed_by":["Y Mod"]}])"},
      {"X at the version the fixer would choose", nullptr, "x-1.0.jar",
       R"([{"file":"x-1.0.jar.disabled","title":"X Mod","needed_by":["Y Mod"]}])"},
      {"X and Y copied in by hand", "", "x-0.9.jar",
       R"([{"file":"x-0.9.jar.disabled","title":"x-0.9.jar","needed_by":["y-1.0.jar"]}])"},
  };
  // Turns the ledger into one JSON object keyed by file name, so two states can be compared whole.
  auto recorded = [](const std::string& id) {
    json out = json::object();
    for (const auto& [key, entry] : installed::load_content_ledger(id))
      out[key] = record_to_json(entry);
    return out;
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets an instance of its own, so files and records from one row cannot affect the
    // next.
    const std::string id = create_instance({.name = "Row " + std::to_string(++n)});
    ASSERT_FALSE(id.empty());
    const fs::path mods = *mc::game_dir(id) / "mods";
    // A null pin does not equal "", so the second row still installs from the catalogue.
    const bool by_hand = c.pin == "";
    if (by_hand) {
      test::write_file(mods / c.file, test::fabric_jar("x"));
      test::write_file(mods / "y-1.0.jar", test::fabric_jar("y", {"x"}));
    } else {
      EXPECT_EQ(install(id, "XMODxxxx", "X Mod", c.pin), std::pair(200, json({c.file})));
      // The answer lists only Y's jar: X is already there, and even the older 0.9 is not fetched
      // again as a dependency.
      EXPECT_EQ(install(id, "YMODyyyy", "Y Mod", nullptr), std::pair(200, json({"y-1.0.jar"})));
    }
    ASSERT_EQ(call("toggle_mod", {{"instance", id}, {"kind", "mod"}, {"file", c.file}}).first, 200);
    // Taken after the toggle, so whatever switching off does to the records belongs to the
    // baseline, and only the install and the fixer are measured.
    const json ledger = recorded(id);

    EXPECT_EQ(install(id, "pmod", "P Mod", nullptr), std::pair(200, json({"p-1.0.0.jar"})));
    auto [fixed_status, fixed] = call("fix_dependencies", {{"instance", id}});
    ASSERT_EQ(fixed_status, 200) << fixed.dump();
    // Nothing is added or unknown although Y lacks a working X: the switched-off file accounts for
    // it. In the row copied in by hand, file names stand where the other rows show titles.
    EXPECT_EQ(fixed, json({{"added", json::array()}, {"unknown", json::array()},
                           {"switched_off", json::parse(c.switched_off)}}));
    // The ".disabled" name shows that X is still switched off, and the exact set shows that no
    // second copy of X arrived.
    EXPECT_EQ(test::tree(mods),
              (std::set<std::string>{c.file + ".disabled", "p-1.0.0.jar", "y-1.0.jar"}));
    json after = recorded(id);
    // P's record is the one permitted difference. With it gone, the records of X and Y must be
    // just as they were.
    after.erase("p-1.0.0.jar");
    EXPECT_EQ(after, ledger);
  }
}

// Each refusal must come back as status 400 with a plain JSON string. This test creates no
// instance, so "a" does not exist any more than "nobody" does; the row with version 3 still
// complains about the type, which shows that arguments are checked before the instance is looked
// up. Leaving version out is accepted, as the "nobody" row without it gets as far as the instance.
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
  // Checked once after all rows: none of the refusals may have reached the catalogue first.
  EXPECT_TRUE(modrinth.server().requests().empty());
}

}  // namespace
}  // namespace cv
