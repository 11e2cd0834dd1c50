// The missing-dependency fixer: which ids are missing, which project each
// becomes, and whole runs against the Modrinth fake.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "deps/missing.hpp"
#include "fakes/zip_maker.hpp"
#include "installed/ledger.hpp"
#include "support/catalogue_case.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"

namespace cv::deps {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class MissingTest : public test::CatalogueCase {
 protected:
  fs::path mods() { return *mc::game_dir("inst") / "mods"; }
  void put_jar(const std::string& name, const std::string& bytes) {
    test::write_file(mods() / name, bytes);
  }
  // A catalogue project whose one jar names mod_id and requires depends.
  void publish(const std::string& id, const std::string& slug, const std::string& mod_id,
               const Names& depends = {}, const Names& provides = {}) {
    modrinth.add_project({.id = id, .slug = slug, .title = slug});
    modrinth.add_version({.id = id + "v1",
                          .project_id = id,
                          .version_number = "1",
                          .files = {{.filename = mod_id + ".jar",
                                     .content = test::fabric_jar(mod_id, depends, provides)}}});
  }
  std::vector<std::string> project_targets() {
    std::vector<std::string> out;
    for (const auto& r : modrinth.server().requests())
      if (r.path.starts_with("/v2/project/") && !r.path.ends_with("/version"))
        out.push_back(r.target);
    return out;
  }
};

TEST_F(MissingTest, ProjectsByTableRulesAndCatalogue) {
  modrinth.add_project({.id = "SoMeId12", .slug = "some-mod", .title = "Some"});
  modrinth.add_project({.id = "PaCk0001", .slug = "plain_pack", .title = "Pack",
                        .project_type = "resourcepack"});
  modrinth.add_project({.id = "TwoKinds", .slug = "two-kinds", .title = "Two"});
  modrinth.add_project({.id = "RpKind01", .slug = "two_kinds", .title = "Two",
                        .project_type = "resourcepack"});
  modrinth.answer("/v2/project/no_id", 200, R"({"project_type": "mod", "id": 5})");
  struct Case {
    std::string id;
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
    const auto before = project_targets().size();
    EXPECT_EQ(project_for_mod_id(c.id), c.project);
    auto asked = project_targets();
    EXPECT_EQ(Names(asked.begin() + static_cast<long>(before), asked.end()), c.asked);
  }
}

TEST_F(MissingTest, WhatTheJarsLack) {
  // Nested archives and "provides" count for the jar that holds them.
  std::string nested = test::zip_bytes({{"fabric.mod.json", R"({"id": "inner-lib"})"}});
  put_jar("main.jar", test::zip_bytes({{"fabric.mod.json", R"({"id": "main", "provides": ["alias"],
            "depends": {"fabricloader": ">=0.15", "minecraft": "1.20.1", "java": ">=17",
                        "fabric-api": "*", "inner-lib": "*", "alias": "*", "zeta": "*",
                        "other": "*"}})"},
                                        {"META-INF/jars/inner.jar", nested}}));
  put_jar("OTHER.JAR", test::fabric_jar("other", {"zeta", "alpha"}));
  // Switched off: neither provides nor requires.
  put_jar("fabric-api.jar.disabled", test::fabric_jar("fabric-api"));
  put_jar("off.jar.disabled", test::fabric_jar("off", {"never"}));
  put_jar("broken.jar", "not a zip");
  put_jar("readme.txt", "text");
  EXPECT_EQ(missing_mod_ids(*mc::game_dir("inst")), (Names{"alpha", "fabric-api", "zeta"}));
  EXPECT_TRUE(missing_mod_ids(env.root() / "nowhere").empty());
  EXPECT_EQ(builtin_mod_ids().size(), 8u);
}

TEST_F(MissingTest, ARunInstallsWhatIsMissingAndNamesTheRest) {
  publish("B3aC0vNL", "fabric-api", "fabric-api", {}, {"fabric"});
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
  EXPECT_EQ(found->unknown, (Names{"nofit", "secretmod"}));
  EXPECT_EQ(installed::load_content_ledger("inst")["fabric-api.jar"].project, "fabric-api");
  EXPECT_EQ(modrinth.count("GET", "/v2/project/secretmod"), 1u);
  EXPECT_EQ(modrinth.count("GET", "/v2/project/NoFit123/version"), 1u);  // not tried again

  // Nothing left to do: one scan, no request.
  const auto requests = modrinth.server().requests().size();
  auto again = add_missing_dependencies("inst");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  EXPECT_EQ(again->unknown, (Names{"nofit", "secretmod"}));
  EXPECT_EQ(modrinth.server().requests().size(), requests + 3);
}

TEST_F(MissingTest, APipeAmongTheModsIsPassedOver) {
  publish("LibThing", "lib-thing", "lib_thing");
  put_jar("main.jar", test::fabric_jar("main", {"lib_thing"}));
  ASSERT_EQ(::mkfifo((mods() / "x.jar").c_str(), 0600), 0);
  auto found = test::finishes_within([] { return add_missing_dependencies("inst"); });
  ASSERT_TRUE(found) << "the scan waited for a writer of the pipe";
  ASSERT_TRUE(*found) << found->error().message;
  EXPECT_EQ(found->value().added, Names{"lib_thing.jar"});
  EXPECT_TRUE(found->value().unknown.empty());
}

TEST_F(MissingTest, FourScansAtMost) {
  // Each jar asks for the next one only in its own metadata.
  for (int i = 1; i <= 6; ++i)
    publish("Step000" + std::to_string(i), "step" + std::to_string(i),
            "step" + std::to_string(i), {"step" + std::to_string(i + 1)});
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
  EXPECT_EQ(quilt->unknown, Names{"x_y"});

  EXPECT_EQ(add_missing_dependencies("gone").error().message, "That instance no longer exists.");
  EXPECT_EQ(add_missing_dependencies("a/b").error().message, "\"a/b\" can't be used as a name.");
}

}  // namespace
}  // namespace cv::deps
