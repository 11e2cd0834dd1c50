// The version list: games labels, what fits which instance, the cut, every
// suggestion and its reason, and the two catalogue roads against the fakes.
#include <gtest/gtest.h>

#include "fakes/curseforge.hpp"
#include "mods/catalogue.hpp"
#include "mods/version_list.hpp"
#include "support/curseforge_case.hpp"

namespace cv::mods {
namespace {

// The label joins the first and last release in the order given, without sorting, so {1.21, 1.20}
// reads "1.21 to 1.20". Entries such as 23w51b or b1.7.3 are passed over once the list holds a
// release: {b1.7.3, 1.0} gives just "1.0". Equal ends are written once, and an empty list gives an
// empty label.
TEST(VersionList, GamesLabel) {
  struct Case {
    std::vector<std::string> versions;
    std::string label;
  } cases[] = {
      {{"1.20", "1.20.1", "23w51b", "1.20.2"}, "1.20 to 1.20.2"},
      {{"1.20", "1.20.1", "1.20.2", "1.20.3", "1.20.4"}, "1.20 to 1.20.4"},
      {{"23w51b"}, "23w51b"},
      {{"23w51b", "24w01a"}, "23w51b to 24w01a"},
      {{"1.20.1"}, "1.20.1"},
      {{"1.20.1", "1.20.1"}, "1.20.1"},
      {{"1.21", "1.20"}, "1.21 to 1.20"},
      {{"b1.7.3", "1.0"}, "1.0"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(games_label(c.versions), c.label) << c.label;
}

// A mod fits when the instance's game version is listed and its loader can run at least one of the
// listed loaders; a mod that names no loader fits nothing. Packs and shaders need only the game
// version, and a missing or empty list of those means no fit.
TEST(VersionList, WhatFitsAnInstance) {
  struct Case {
    const char* what;
    std::string kind, mc, loader;
    // Raw JSON text rather than a struct, so that a case can leave a key out altogether.
    std::string version;
    bool fits;
  } cases[] = {
      // Whose mods a loader runs is the loaders table's case table.
      {"fabric on fabric", "mod", "1.20.1", "fabric",
       R"({"loaders": ["fabric"], "game_versions": ["1.20.1"]})", true},
      {"neoforge 1.20.1 runs forge mods", "mod", "1.20.1", "neoforge",
       R"({"loaders": ["forge"], "game_versions": ["1.20.1"]})", true},
      {"any of its loaders", "mod", "1.20.1", "forge",
       R"({"loaders": ["neoforge", "forge"], "game_versions": ["1.20.1"]})", true},
      {"another game version", "mod", "1.20.1", "fabric",
       R"({"loaders": ["fabric"], "game_versions": ["1.20.2"]})", false},
      {"a mod without loaders", "mod", "1.20.1", "fabric", R"({"game_versions": ["1.20.1"]})", false},
      {"a mod on vanilla", "mod", "1.20.1", "vanilla",
       R"({"loaders": ["fabric"], "game_versions": ["1.20.1"]})", false},
      {"packs ignore loaders", "resourcepack", "1.20.1", "vanilla",
       R"({"loaders": ["minecraft"], "game_versions": ["1.20.1"]})", true},
      {"packs without game versions", "resourcepack", "1.20.1", "vanilla",
       R"({"loaders": ["minecraft"]})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_modrinth_version(json::parse(c.version), c.kind, c.mc, c.loader, "").fits, c.fits)
        << c.what;

  // CurseForge puts loader names and game versions into one gameVersions array, in either order,
  // so the reader has to tell them apart. Running another loader's mods works one way only: a
  // Forge file fits NeoForge 1.20.1, while a NeoForge file doesn't fit Forge.
  struct CurseCase {
    const char* what;
    std::string kind, loader;
    std::vector<std::string> labels;
    bool fits;
  } curse[] = {
      {"fabric file on fabric", "mod", "fabric", {"Fabric", "1.20.1"}, true},
      {"fabric file on quilt", "mod", "quilt", {"1.20.1", "Fabric"}, true},
      {"forge file on neoforge 1.20.1", "mod", "neoforge", {"Forge", "1.20.1"}, true},
      {"neoforge file on forge", "mod", "forge", {"NeoForge", "1.20.1"}, false},
      {"forge file on fabric", "mod", "fabric", {"Forge", "1.20.1"}, false},
      {"loader names are exact", "mod", "fabric", {"fabric", "1.20.1"}, false},
      {"a pack needs only the game", "shader", "fabric", {"1.20.1"}, true},
      {"no game versions", "shader", "fabric", {}, false},
  };
  // The file object holds this single key, so the reader must also cope with an absent id, name,
  // date and file name.
  for (const auto& c : curse)
    EXPECT_EQ(read_curseforge_version({{"gameVersions", c.labels}}, c.kind, "1.20.1", c.loader, "").fits,
              c.fits)
        << c.what;
}

TEST(VersionList, CurseForgeFieldsAndInstalled) {
  auto file = json::parse(R"({"id": 4711, "displayName": "JEI 15.2", "fileName": "jei-15.2.jar",
      "releaseType": 2, "fileDate": "2024-02-02", "gameVersions": ["Forge", "1.20.1", "1.20"]})");
  // For CurseForge the last argument is the installed file's name, matched against fileName. The
  // Modrinth road matches the version number instead.
  auto read = read_curseforge_version(file, "mod", "1.20.1", "forge", "jei-15.2.jar");
  // Comparing the dumped text pins the key order as well as the values. The numeric id becomes a
  // string, displayName serves as both number and name, and the loader label is left out of games.
  EXPECT_EQ(write_value(read).dump(),
            R"({"id":"4711","number":"JEI 15.2","name":"JEI 15.2","channel":"beta","date":"2024-02-02","games":"1.20.1 to 1.20","fits":true,"installed":true})");
  struct Channel {
    json type;
    // Only the integers 1 and 2 give a better channel than alpha. The floating 1.0 and null land
    // there too, so a type that can't be read is never shown as a full release.
    std::string channel;
  } channels[] = {{1, "release"}, {2, "beta"}, {3, "alpha"}, {1.0, "alpha"}, {nullptr, "alpha"}};
  for (const auto& c : channels)
    EXPECT_EQ(read_curseforge_version({{"releaseType", c.type}}, "mod", "1.20.1", "forge", "").channel,
              c.channel);
  // A negative id is read as no id, the empty string.
  EXPECT_EQ(read_curseforge_version({{"id", -3}}, "mod", "1.20.1", "forge", "").id, "");
  // Here the file has no fileName and the installed name is empty. Two empty names must not count
  // as a match, or nameless files would be marked installed.
  EXPECT_FALSE(read_curseforge_version({{"displayName", ""}}, "mod", "1.20.1", "forge", "").installed);
}

// The id doubles as the version number, so a case can name its expected suggestion by the same
// short string. Dates only need to sort as text, which is why "1", "2" and "3" are enough.
ModVersion v(std::string id, std::string channel, std::string date, bool fits = true,
             bool installed = false) {
  return {.id = id, .number = id, .channel = channel, .date = date, .fits = fits,
          .installed = installed};
}

// Normally the newest fitting release wins, and a beta or alpha is offered only when no release
// fits. After a crash the choice moves away from the installed version: first to the next older
// release, then to another release, and otherwise to nothing. That detour needs an installed
// version that fits; without one the normal rule applies.
TEST(VersionList, SuggestionReasons) {
  const std::string label = "Minecraft 1.20.1 with Fabric";
  struct Case {
    const char* what;
    std::vector<ModVersion> versions;
    bool crashed;
    // An empty suggested id means there is nothing to recommend; the reason is still filled in, to
    // explain why.
    std::string suggested, reason;
  } cases[] = {
      {"nothing fits", {v("a", "release", "2", false)}, false, "",
       "Nothing here is made for Minecraft 1.20.1 with Fabric yet, and versions for other "
       "Minecraft versions won't load."},
      {"the installed one is the newest release",
       {v("b", "beta", "3"), v("r", "release", "2", true, true), v("o", "release", "1")}, false,
       "r", "You have the newest full release for Minecraft 1.20.1 with Fabric."},
      {"a newer beta installed",
       {v("i", "beta", "3", true, true), v("r", "release", "2")}, false, "r",
       "The newest full release for Minecraft 1.20.1 with Fabric. Yours is a beta: full releases "
       "are tested more."},
      {"an older alpha installed",
       {v("r", "release", "2"), v("i", "alpha", "1", true, true)}, false, "r",
       "The newest full release for Minecraft 1.20.1 with Fabric."},
      {"not installed", {v("b", "beta", "3"), v("r", "release", "2")}, false, "r",
       "The newest full release for Minecraft 1.20.1 with Fabric."},
      {"only betas and alphas", {v("a", "alpha", "3"), v("b", "beta", "2")}, false, "a",
       "There's no full release for Minecraft 1.20.1 with Fabric yet, so the newest alpha."},
      {"an unfit release is never suggested",
       {v("x", "release", "9", false), v("b", "beta", "2")}, false, "b",
       "There's no full release for Minecraft 1.20.1 with Fabric yet, so the newest beta."},
      {"crashed: the release before yours",
       {v("3", "release", "2024-03", true, true), v("25", "release", "2024-02"),
        v("2", "release", "2024-01")},
       true, "25",
       "The release before yours. This mod was named in the last crash, so an older version may run."},
      {"crashed on the oldest release: another one",
       {v("new", "release", "2024-03"), v("b", "beta", "2024-02"),
        v("old", "release", "2024-01", true, true)},
       true, "new", "Another full release than yours, since this mod was named in the last crash."},
      {"crashed on the only release",
       {v("b", "beta", "2024-04"), v("only", "release", "2024-01", true, true)}, true, "",
       "This is the only version for this instance. Switching the mod off is the way to play."},
      {"crashed, but the installed one does not fit",
       {v("r", "release", "2"), v("i", "release", "1", false, true)}, true, "r",
       "The newest full release for Minecraft 1.20.1 with Fabric."},
      {"crashed with nothing installed", {v("r", "release", "2")}, true, "r",
       "The newest full release for Minecraft 1.20.1 with Fabric."},
  };
  for (const auto& c : cases) {
    auto list = suggest_version(c.versions, c.crashed, label);
    EXPECT_EQ(list.suggested, c.suggested) << c.what;
    EXPECT_EQ(list.reason, c.reason) << c.what;
    // Choosing a suggestion doesn't filter the list: versions that don't fit stay in it.
    EXPECT_EQ(list.versions.size(), c.versions.size()) << c.what;
  }
}

TEST(VersionList, TheCutKeepsEveryFitAndSixtyOthers) {
  std::vector<ModVersion> versions;
  for (int i = 0; i < 70; ++i) versions.push_back(v("u" + std::to_string(i), "release", "1", false));
  // Index 65 lies past the sixty others that are kept, so simply cutting the list at sixty would
  // lose the only version that fits.
  versions.insert(versions.begin() + 65, v("late-fit", "release", "1"));
  auto list = suggest_version(versions, false, "Minecraft 1.20.1");
  // u0 to u59 take indexes 0 to 59 and late-fit moves up to 60, while u60 to u69 are dropped: 60 +
  // 1 = 61. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(list.versions.size(), 61u);
  EXPECT_EQ(list.versions[59].id, "u59");
  EXPECT_EQ(list.versions[60].id, "late-fit");
  EXPECT_EQ(list.suggested, "late-fit");
}

using VersionListRoads = test::CurseForgeCase;

TEST_F(VersionListRoads, ModrinthInTheCataloguesOrder) {
  modrinth.add_project({.id = "AAAAAAAA", .slug = "a"});
  // Listed newest first as the catalogue answers, even with dates out of order.
  modrinth.add_version({.id = "v3", .project_id = "AAAAAAAA", .version_number = "3.0",
                        .version_type = "beta", .date_published = "2024-01-01"});
  modrinth.add_version({.id = "v2", .project_id = "AAAAAAAA", .version_number = "2.0",
                        .date_published = "2024-03-01"});
  modrinth.add_version({.id = "v1", .project_id = "AAAAAAAA", .version_number = "1.0",
                        .game_versions = {"1.19.4"}, .date_published = "2023-01-01"});
  // The project is asked for by its slug, though its versions are stored under the id AAAAAAAA.
  // "3.0" is the installed version number and marks v3.
  auto list = mod_versions("inst", "modrinth", "a", "mod", "3.0", false);
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> ids;
  for (const auto& version : list->versions) ids.push_back(version.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"v3", "v2", "v1"}));
  EXPECT_TRUE(list->versions[0].installed);
  EXPECT_FALSE(list->versions[2].fits);
  EXPECT_EQ(list->suggested, "v2");
  // The installed v3 is a beta listed above v2, yet the remark about having a beta is absent: v3
  // is dated 2024-01-01, before v2's 2024-03-01. That remark goes by date, not by place in the
  // list.
  EXPECT_EQ(list->reason, "The newest full release for Minecraft 1.20.1 with Fabric.");
  // Every version is asked for, whatever the instance.
  EXPECT_EQ(modrinth.server().requests().back().target, "/v2/project/a/version");

  EXPECT_EQ(mod_versions("inst", "modrinth", "nope", "mod", "", false).error().message,
            "Modrinth doesn't have that project.");
  EXPECT_EQ(mod_versions("gone", "modrinth", "a", "mod", "", false).error().message,
            "That instance no longer exists.");
  EXPECT_EQ(mod_versions("inst", "modrinth", "a b", "mod", "", false).error().message,
            "That project id isn't valid.");
}

TEST_F(VersionListRoads, CurseForgeSortedByDateWithTheTestKey) {
  EXPECT_EQ(mod_versions("inst", "curseforge", "100", "mod", "", false).error().message,
            std::string(kCurseForgeUnavailable));
  // Without a key the refusal comes before any request is sent, so this has to be checked before
  // with_key() below.
  EXPECT_TRUE(curseforge.server().requests().empty());

  with_key();
  curseforge.add_mod({{"id", 100}});
  curseforge.add_file(100, {.id = 1, .display_name = "Same A", .file_name = "a.jar", .content = "a",
                            .date = "2024-02-01"});
  curseforge.add_file(100, {.id = 2, .display_name = "Newest beta", .file_name = "n.jar",
                            .content = "n", .date = "2024-03-01", .release_type = 2});
  curseforge.add_file(100, {.id = 3, .display_name = "Same B", .file_name = "b.jar", .content = "b",
                            .date = "2024-02-01"});
  curseforge.add_file(100, {.id = 4, .display_name = "Forge", .file_name = "f.jar", .content = "f",
                            .date = "2024-04-01", .game_versions = {"1.20.1", "Forge"}});
  auto list = mod_versions("inst", "curseforge", "100", "mod", "b.jar", false);
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> ids;
  for (const auto& version : list->versions) ids.push_back(version.id);
  // Newest date first: April, March, then the two files of 2024-02-01. Those keep the order they
  // were added in, 1 before 3, so the sort must be stable.
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "2", "1", "3"}));
  EXPECT_FALSE(list->versions[0].fits);
  EXPECT_TRUE(list->versions[3].installed);
  // File 4 is newer but made for Forge, and file 2 is a beta. Of the two releases with equal dates
  // the first listed wins, even though the other one is installed.
  EXPECT_EQ(list->suggested, "1");
  EXPECT_EQ(list->reason, "The newest full release for Minecraft 1.20.1 with Fabric.");
}

}  // namespace
}  // namespace cv::mods
