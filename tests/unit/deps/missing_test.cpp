// The missing-dependency fixer: which ids are missing, which project each
// becomes, and whole runs against the Modrinth fake.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <future>
#include <map>

#include "deps/missing.hpp"
#include "fakes/zip_maker.hpp"
#include "installed/ledger.hpp"
#include "support/catalogue_case.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/hang_guard.hpp"

namespace cv::deps {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The tests act on an instance named "inst" that no test here creates, so the base fixture must
// have it ready, together with the `modrinth` fake whose request log many checks read.
class MissingTest : public test::CatalogueCase {
 protected:
  // The result of game_dir is dereferenced unchecked, so this works just while "inst" is a valid
  // instance.
  fs::path mods() { return *mc::game_dir("inst") / "mods"; }
  void put_jar(const std::string& name, const std::string& bytes) {
    test::write_file(mods() / name, bytes);
  }
  // A catalogue project whose one jar names mod_id and requires depends.
  // Answers the version document as served.
  json publish(const std::string& id, const std::string& slug, const std::string& mod_id,
               const Names& depends = {}, const Names& provides = {}) {
    // The slug doubles as the title. A project added this way without a version, as "nofit" is
    // further down, can be found but not installed.
    modrinth.add_project({.id = id, .slug = slug, .title = slug});
    // The jar is named after the mod id and not the slug, so the project "cloth-config" with mod
    // id "cloth-config2" shows up in results as "cloth-config2.jar".
    return modrinth.add_version({.id = id + "v1",
                          .project_id = id,
                          .version_number = "1",
                          .files = {{.filename = mod_id + ".jar",
                                     .content = test::fabric_jar(mod_id, depends, provides)}}});
  }
  // Picks the lookups of single projects out of the fake's log, leaving out version lists. It
  // filters on the path but returns the raw target, so the percent-encoding stays visible to the
  // comparison.
  std::vector<std::string> project_targets() {
    std::vector<std::string> out;
    for (const auto& r : modrinth.server().requests())
      if (r.path.starts_with("/v2/project/") && !r.path.ends_with("/version"))
        out.push_back(r.target);
    return out;
  }
};

// Ids settled by the table or by the fabric-* rules must cause no request. The others are looked
// up by the id as written and then, if that gives no mod, with underscores turned into hyphens.
TEST_F(MissingTest, ProjectsByTableRulesAndCatalogue) {
  modrinth.add_project({.id = "SoMeId12", .slug = "some-mod", .title = "Some"});
  modrinth.add_project({.id = "PaCk0001", .slug = "plain_pack", .title = "Pack",
                        .project_type = "resourcepack"});
  // The two slugs differ in one character. Asking for "two_kinds" first meets the resource pack,
  // which is no mod, so the search must go on to "two-kinds" and answer TwoKinds.
  modrinth.add_project({.id = "TwoKinds", .slug = "two-kinds", .title = "Two"});
  modrinth.add_project({.id = "RpKind01", .slug = "two_kinds", .title = "Two",
                        .project_type = "resourcepack"});
  // A 200 answer whose id is a number. The row "no_id" expects this to end the lookup without a
  // project, and without a second try as "no-id".
  modrinth.answer("/v2/project/no_id", 200, R"({"project_type": "mod", "id": 5})");
  struct Case {
    std::string id;
    // Table and rule hits give a slug such as "fabric-api", while catalogue hits give the project
    // id from the answer, such as "SoMeId12" for "some_mod".
    std::optional<std::string> project;
    std::vector<std::string> asked;  // raw targets, in order
  } cases[] = {
      {"fabric", "fabric-api", {}},
      {"fabric-api", "fabric-api", {}},
      {"cloth-config2", "cloth-config", {}},
      {"yet_another_config_lib_v3", "yacl", {}},
      {"owo", "owo-lib", {}},
      {"cardinal-components", "cardinal-components-api", {}},
      {"cardinal-components-base", "cardinal-components-api", {}},
      {"fabric-networking-api-v1", "fabric-api", {}},
      {"fabric-rendering-v3", "fabric-api", {}},
      {"fabric-key-binding-api", "fabric-api", {}},
      {"fabric-api-base", "fabric-api", {}},
      {"fabric-renderer-indigo", std::nullopt, {"/v2/project/fabric-renderer-indigo"}},
      {"my-api", std::nullopt, {"/v2/project/my-api"}},
      {"some_mod", "SoMeId12", {"/v2/project/some_mod", "/v2/project/some-mod"}},
      {"some-mod", "SoMeId12", {"/v2/project/some-mod"}},
      {"plain_pack", std::nullopt, {"/v2/project/plain_pack", "/v2/project/plain-pack"}},
      {"two_kinds", "TwoKinds", {"/v2/project/two_kinds", "/v2/project/two-kinds"}},
      {"no_id", std::nullopt, {"/v2/project/no_id"}},
      {"a/b?c", std::nullopt, {"/v2/project/a%2Fb%3Fc"}},
      {"..", std::nullopt, {"/v2/project/%2E%2E"}},
      {"a b", std::nullopt, {"/v2/project/a%20b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The fake's log keeps growing from row to row, so its length is noted here and only the
    // targets added after it are compared with this row's list.
    const auto before = project_targets().size();
    EXPECT_EQ(project_for_mod_id(c.id), c.project);
    auto asked = project_targets();
    EXPECT_EQ(Names(asked.begin() + static_cast<long>(before), asked.end()), c.asked);
  }
}

// The expected answer is what the enabled jars require, minus what they supply and what is built
// in. Of main.jar's eight requirements just "fabric-api" and "zeta" remain, and OTHER.JAR adds
// "alpha".
TEST_F(MissingTest, WhatTheJarsLack) {
  // Nested archives and "provides" count for the jar that holds them.
  std::string nested = test::zip_bytes({{"fabric.mod.json", R"({"id": "inner-lib"})"}});
  // The loader, the game and Java count as present with no jar for them. "inner-lib" is met by the
  // nested jar, "alias" by this jar's own "provides" and "other" by OTHER.JAR.
  put_jar("main.jar", test::zip_bytes({{"fabric.mod.json", R"({"id": "main", "provides": ["alias"],
            "depends": {"fabricloader": ">=0.15", "minecraft": "1.20.1", "java": ">=17",
                        "fabric-api": "*", "inner-lib": "*", "alias": "*", "zeta": "*",
                        "other": "*"}})"},
                                        {"META-INF/jars/inner.jar", nested}}));
  // The upper-case extension must still count as a jar. Otherwise "other" would be reported
  // missing and "alpha" would not. "zeta" is required twice but may appear once.
  put_jar("OTHER.JAR", test::fabric_jar("other", {"zeta", "alpha"}));
  // Switched off: neither provides nor requires.
  put_jar("fabric-api.jar.disabled", test::fabric_jar("fabric-api"));
  // If switched-off jars were read for their requirements, "never" would turn up in the result.
  put_jar("off.jar.disabled", test::fabric_jar("off", {"never"}));
  // An unreadable jar and a file of another type add nothing, and neither may stop the scan of the
  // rest.
  put_jar("broken.jar", "not a zip");
  put_jar("readme.txt", "text");
  EXPECT_EQ(missing_mod_ids(*mc::game_dir("inst")), (Names{"alpha", "fabric-api", "zeta"}));
  // A folder that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(missing_mod_ids(env.root() / "nowhere").empty());
  EXPECT_EQ(builtin_mod_ids().size(), 8u);
}

// One run over six requirements that cover the different outcomes: two ids sharing a project, a
// plain install, an install that brings a new requirement, a project without versions and an id
// the catalogue does not know.
TEST_F(MissingTest, ARunInstallsWhatIsMissingAndNamesTheRest) {
  publish("B3aC0vNL", "fabric-api", "fabric-api", {}, {"fabric"});
  // Nothing in main.jar mentions "deeper", so it can be found only by scanning again after this
  // jar is in place.
  publish("ClothCfg", "cloth-config", "cloth-config2", {"deeper"});
  publish("LibThing", "lib-thing", "lib_thing");
  publish("DeeperId", "deeper", "deeper");
  modrinth.add_project({.id = "NoFit123", .slug = "nofit", .title = "No fit"});
  put_jar("main.jar", test::fabric_jar("main", {"fabric", "fabric-api", "cloth-config2",
                                                "lib_thing", "secretmod", "nofit"}));
  auto found = add_missing_dependencies("inst");
  ASSERT_TRUE(found) << found.error().message;
  // "fabric" and "fabric-api" lead to one project, listed once; "deeper",
  // which only cloth-config's own file asks for, comes in the second scan.
  EXPECT_EQ(found->added,
            (Names{"cloth-config2.jar", "deeper.jar", "fabric-api.jar", "lib_thing.jar"}));
  // Both ways to fail end in the same list: "nofit" has a project but no version to install,
  // "secretmod" has no project at all.
  EXPECT_EQ(found->unknown, (Names{"nofit", "secretmod"}));
  // The ledger holds the slug the table gave, not the catalogue id B3aC0vNL, because the table's
  // answer is what the install was asked for.
  EXPECT_EQ(installed::load_content_ledger("inst")["fabric-api.jar"].project, "fabric-api");
  // The id is still missing in the second scan, yet it is asked for once: a run remembers which
  // ids it has already tried.
  EXPECT_EQ(modrinth.count("GET", "/v2/project/secretmod"), 1u);
  EXPECT_EQ(modrinth.count("GET", "/v2/project/NoFit123/version"), 1u);  // not tried again

  // Nothing left to do: one scan, no request.
  const auto requests = modrinth.server().requests().size();
  auto again = add_missing_dependencies("inst");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  EXPECT_EQ(again->unknown, (Names{"nofit", "secretmod"}));
  // That memory does not outlast a run. The unknown ids are looked up again, and three requests
  // fit one project lookup for each id plus the version list of NoFit123.
  EXPECT_EQ(modrinth.server().requests().size(), requests + 3);
}

// The player's switched-off pick, recorded or not, stays as it is: nothing is
// installed for what it provides, and the answer names it with the mods that
// need it. The held row switches it off while the fixer's install downloads.
TEST_F(MissingTest, ASwitchedOffPickStaysAndIsNamed) {
  // The version document is kept because the download path is cut out of its file URL below.
  const json lib = publish("LibThing", "lib-thing", "lib_thing");
  publish("B3aC0vNL", "fabric-api", "fabric-api", {}, {"fabric"});
  const std::string lib_jar = test::fabric_jar("lib_thing");
  const std::string main_jar = test::fabric_jar("main", {"lib_thing"});
  // The title differs from every file name, so the expected JSON shows whether a title came from
  // the ledger or, for an unrecorded jar, from the file name without ".disabled".
  const installed::Entry lib_entry{.source = "modrinth", .project = "LibThing",
                                   .title = "Lib Thing", .version = "0"};
  using Files = std::map<std::string, std::string>;
  struct Case {
    std::string what;
    Files jars;
    installed::ContentLedger ledger;
    Files later;  // put in place, with the ledger, while lib_thing's download is held
    Names added;
    // Compared as serialized text, so the order of the keys and of the names in needed_by counts
    // too.
    std::string switched_off;
  } cases[] = {
      {"a jar nothing records", {{"main.jar", main_jar}, {"lib-old.jar.disabled", lib_jar}}, {},
       {}, {},
       R"([{"file":"lib-old.jar.disabled","title":"lib-old.jar","needed_by":["main.jar"]}])"},
      {"the very file the install would bring, recorded",
       {{"main.jar", main_jar}, {"lib_thing.jar.disabled", lib_jar}},
       {{"lib_thing.jar", lib_entry},
        {"main.jar", {.source = "modrinth", .project = "MainMod0", .title = "Main Mod"}}},
       {}, {},
       R"([{"file":"lib_thing.jar.disabled","title":"Lib Thing","needed_by":["Main Mod"]}])"},
      {"a recorded file whose jar says nothing",
       {{"main.jar", main_jar}, {"lib-old.jar.disabled", "not a zip"}},
       {{"lib-old.jar", lib_entry}}, {}, {},
       R"([{"file":"lib-old.jar.disabled","title":"Lib Thing","needed_by":["main.jar"]}])"},
      {"one file for two ids of two mods",
       {{"a.jar", test::fabric_jar("a", {"fabric"})},
        {"b.jar", test::fabric_jar("b", {"fabric-api"})},
        {"fabric-api.jar.disabled", test::fabric_jar("fabric-api", {}, {"fabric"})}},
       {}, {}, {},
       R"([{"file":"fabric-api.jar.disabled","title":"fabric-api.jar",)"
       R"("needed_by":["a.jar","b.jar"]}])"},
      {"a switched-off jar of another id",
       {{"main.jar", main_jar}, {"other.jar.disabled", test::fabric_jar("lib")}}, {}, {},
       {"lib_thing.jar"}, "[]"},
      {"switched off while the install downloads", {{"main.jar", main_jar}},
       {{"lib-old.jar", lib_entry}}, {{"lib-old.jar.disabled", lib_jar}}, {},
       R"([{"file":"lib-old.jar.disabled","title":"Lib Thing","needed_by":["main.jar"]}])"},
  };
  const std::string url = lib["files"][0]["url"];
  const std::string lib_path = url.substr(url.find('/', std::string("https://").size()));
  // A deque, because the download handlers hold plain pointers to the gates and emplace_back on a
  // deque leaves existing elements where they are. A vector could move them.
  std::deque<test::Gate> downloads;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets an instance of its own, row1, row2 and so on, so no files or ledger carry
    // over.
    const std::string id = "row" + std::to_string(++n);
    make_instance(id, "fabric");
    const fs::path folder = *mc::game_dir(id) / "mods";
    // The ledger is saved on both calls, so in the held row lib-old.jar is on record before its
    // file appears. A failed ASSERT in here leaves the lambda, not the test.
    auto put = [&](const Files& files) {
      for (const auto& [name, bytes] : files) test::write_file(folder / name, bytes);
      ASSERT_TRUE(installed::save_content_ledger(id, c.ledger));
    };
    // Only the row with `later` files gets a gate. For the others the pointer is null and the
    // handler answers at once.
    test::Gate* held = c.later.empty() ? nullptr : &downloads.emplace_back();
    modrinth.server().on("GET", lib_path, [held, lib_jar](const httplib::Request&,
                                                           httplib::Response& res) {
      if (held) held->pass();
      res.set_content(lib_jar, "application/octet-stream");
    });
    put(c.jars);
    // The run needs its own thread: in the held row it is stuck in the download while this thread
    // puts the switched-off jar in place, and it goes on once the gate opens.
    auto run = std::async(std::launch::async, [&] { return add_missing_dependencies(id); });
    if (held) {
      ASSERT_TRUE(held->wait_reached());
      put(c.later);
      held->open();
    }
    auto found = run.get();
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->added, c.added);
    EXPECT_TRUE(found->unknown.empty());
    EXPECT_EQ(write_value(found->switched_off).dump(), c.switched_off);

    // Every file as it was, with only what was added beside it.
    Files all = c.jars;
    all.insert(c.later.begin(), c.later.end());
    std::set<std::string> names(c.added.begin(), c.added.end());
    for (const auto& [name, bytes] : all) {
      names.insert(name);
      EXPECT_EQ(test::read_file(folder / name), bytes) << name;
    }
    // The exact set of names is compared, so a leftover partial download or a renamed jar would
    // fail here as well as a missing file.
    EXPECT_EQ(test::tree(folder), names);
    auto ledger = installed::load_content_ledger(id);
    // Entries that were there before must come back unchanged. New entries for added jars are not
    // looked at.
    for (const auto& [key, entry] : c.ledger)
      EXPECT_EQ(record_to_json(ledger[key]).dump(), record_to_json(entry).dump());
  }
}

TEST_F(MissingTest, APipeAmongTheModsIsPassedOver) {
  publish("LibThing", "lib-thing", "lib_thing");
  put_jar("main.jar", test::fabric_jar("main", {"lib_thing"}));
  // Opening a pipe for reading normally blocks until someone opens it for writing, and here nobody
  // does. The .jar name makes it a candidate for the scan.
  ASSERT_EQ(::mkfifo((mods() / "x.jar").c_str(), 0600), 0);
  auto found = test::finishes_within([] { return add_missing_dependencies("inst"); });
  ASSERT_TRUE(found) << "the scan waited for a writer of the pipe";
  // Two layers: the outer value says the call ended in time, the inner one that it succeeded.
  ASSERT_TRUE(*found) << found->error().message;
  EXPECT_EQ(found->value().added, Names{"lib_thing.jar"});
  EXPECT_TRUE(found->value().unknown.empty());
}

TEST_F(MissingTest, FourScansAtMost) {
  // Each jar asks for the next one only in its own metadata.
  for (int i = 1; i <= 6; ++i)
    publish("Step000" + std::to_string(i), "step" + std::to_string(i),
            "step" + std::to_string(i), {"step" + std::to_string(i + 1)});
  // Scan one finds step1 missing, scan two step2, and so on to step4. step4.jar then asks for
  // step5, which the catalogue has, but no fifth scan runs, so step5 is neither added nor reported
  // unknown.
  put_jar("main.jar", test::fabric_jar("main", {"step1"}));
  auto found = add_missing_dependencies("inst");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->added, (Names{"step1.jar", "step2.jar", "step3.jar", "step4.jar"}));
  EXPECT_TRUE(found->unknown.empty());
  EXPECT_EQ(modrinth.count("GET", "/v2/project/step5"), 0u);
}

TEST_F(MissingTest, OnlyFabricAndQuiltInstances) {
  for (const char* loader : {"vanilla", "forge", "neoforge", ""}) {
    make_instance("other", loader);
    // The jar requires "x", which nothing supplies. A scan under one of these loaders would
    // therefore report it as unknown or ask the catalogue.
    test::write_file(*mc::game_dir("other") / "mods" / "main.jar", test::fabric_jar("main", {"x"}));
    auto found = add_missing_dependencies("other");
    ASSERT_TRUE(found) << loader;
    EXPECT_TRUE(found->added.empty() && found->unknown.empty()) << loader;
  }
  EXPECT_TRUE(modrinth.server().requests().empty());

  make_instance("quilt", "quilt");
  auto empty = add_missing_dependencies("quilt");  // no mods folder at all
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->added.empty() && empty->unknown.empty());
  test::write_file(*mc::game_dir("quilt") / "mods" / "main.jar", test::fabric_jar("main", {"x_y"}));
  auto quilt = add_missing_dependencies("quilt");
  ASSERT_TRUE(quilt);
  // The id is reported as the jar wrote it, not in the hyphenated spelling that the lookup also
  // tries.
  EXPECT_EQ(quilt->unknown, Names{"x_y"});

  // A well-formed name without an instance and a name that is not allowed fail with different
  // messages.
  EXPECT_EQ(add_missing_dependencies("gone").error().message, "That instance no longer exists.");
  EXPECT_EQ(add_missing_dependencies("a/b").error().message, "\"a/b\" can't be used as a name.");
}

}  // namespace
}  // namespace cv::deps
