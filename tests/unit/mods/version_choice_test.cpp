// Which version of a project an instance takes, against the Modrinth fake.
#include <gtest/gtest.h>

#include "fakes/modrinth.hpp"
#include "catalogue/client.hpp"
#include "mods/version_choice.hpp"
#include "net/http.hpp"

namespace cv::mods {
namespace {

using test::CatalogueVersion;

// Two projects are set up so that a version of one can be asked for under the other. Both start
// without versions, and each test adds its own or replaces the answer.
class VersionChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modrinth.route();
    modrinth.add_project({.id = "AAAAAAAA", .slug = "alpha", .title = "Alpha"});
    modrinth.add_project({.id = "BBBBBBBB", .slug = "beta", .title = "Beta"});
  }
  void TearDown() override { net::clear_routes(); }

  // Everything is derived from the id: "r1" gives number "n-r1", file "r1.jar" and content "jar of
  // r1", so any field of a result tells which version was picked. The game version and loader stay
  // at the fake's defaults, which fit 1.20.1 with fabric.
  CatalogueVersion version(const std::string& id, const std::string& type = "release",
                           const std::string& project = "AAAAAAAA") {
    return {.id = id,
            .project_id = project,
            .version_number = "n-" + id,
            .version_type = type,
            .files = {{.filename = id + ".jar", .content = "jar of " + id}}};
  }
  // Gives path and query together, oldest first, so the last entry is the latest request.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : modrinth.server().requests()) out.push_back(r.target);
    return out;
  }

  test::ModrinthFake modrinth;
};

// The instance's own loader comes first in the list, followed by the one it also accepts: fabric
// for quilt, and forge for neoforge on 1.20.1 only. Resource packs and vanilla are narrowed by
// game version alone, and with nothing to narrow by there is no query at all, not even a "?".
TEST_F(VersionChoiceTest, TheListIsNarrowedByVersionAndLoaders) {
  struct Case {
    std::string kind, mc, loader, query;
  } cases[] = {
      {"mod", "1.20.1", "fabric", "?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22fabric%22%5D"},
      {"mod", "1.20.1", "quilt",
       "?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22quilt%22%2C%22fabric%22%5D"},
      {"mod", "1.20.1", "neoforge",
       "?game_versions=%5B%221.20.1%22%5D&loaders=%5B%22neoforge%22%2C%22forge%22%5D"},
      {"mod", "1.21", "neoforge", "?game_versions=%5B%221.21%22%5D&loaders=%5B%22neoforge%22%5D"},
      {"resourcepack", "1.20.1", "fabric", "?game_versions=%5B%221.20.1%22%5D"},
      {"mod", "1.20.1", "vanilla", "?game_versions=%5B%221.20.1%22%5D"},
      {"modpack", "", "", ""},
  };
  // An empty list makes every pick below fail, which does not matter here, as only the request is
  // looked at.
  modrinth.answer("/v2/project/alpha/version", 200, "[]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.mc + " " + c.loader);
    const auto before = targets().size();
    (void)pick_modrinth_version("alpha", c.kind, c.mc, c.loader, std::nullopt);
    // One request per pick, and this must hold before the next line can take the last target as
    // this case's.
    ASSERT_EQ(targets().size(), before + 1);
    EXPECT_EQ(targets().back(), "/v2/project/alpha/version" + c.query);
  }
}

TEST_F(VersionChoiceTest, TheFirstReleaseElseTheFirstVersion) {
  // The first release stands fifth, behind betas and an alpha, and a second release follows it.
  // The pick therefore has to pass over b1 and also stop at r1 instead of going on to r0.
  for (auto v : {version("b1", "beta"), version("b2", "beta"), version("a1", "alpha"),
                 version("b3", "beta"), version("r1"), version("r0")})
    modrinth.add_version(v);
  // This project has no release, so its first version is taken whatever its type.
  modrinth.add_version(version("x1", "beta", "BBBBBBBB"));
  modrinth.add_version(version("x2", "alpha", "BBBBBBBB"));

  auto far_down = pick_modrinth_version("alpha", "mod", "1.20.1", "fabric", std::nullopt);
  ASSERT_TRUE(far_down) << far_down.error().message;
  EXPECT_EQ(far_down->id, "r1");
  EXPECT_EQ(far_down->version_number, "n-r1");
  EXPECT_EQ(far_down->file_name, "r1.jar");
  EXPECT_EQ(far_down->url, "https://cdn.modrinth.com/data/AAAAAAAA/versions/r1/r1.jar");
  // The size is the content's length in bytes, 9 for "jar of r1".
  EXPECT_EQ(far_down->size, std::string("jar of r1").size());
  // A SHA-1 written in hexadecimal has 40 digits.
  EXPECT_EQ(far_down->sha1->size(), 40u);

  auto betas_only = pick_modrinth_version("beta", "mod", "1.20.1", "fabric", std::nullopt);
  ASSERT_TRUE(betas_only);
  EXPECT_EQ(betas_only->id, "x1");
}

// The message names only what the kind is narrowed by: version and loader for a mod, version for a
// shader, neither for a modpack. "vanilla" is still named for a mod, although it is not sent as a
// filter.
TEST_F(VersionChoiceTest, NothingFitting) {
  struct Case {
    std::string kind, mc, loader, message;
  } cases[] = {
      {"mod", "1.20.1", "fabric", "Nothing for Minecraft 1.20.1 with fabric yet."},
      {"mod", "1.19.2", "vanilla", "Nothing for Minecraft 1.19.2 with vanilla yet."},
      {"shader", "1.20.1", "fabric", "Nothing for Minecraft 1.20.1 yet."},
      {"modpack", "", "", "That project has no files yet."},
  };
  // A successful answer that is not a list is treated as an empty one.
  modrinth.answer("/v2/project/alpha/version", 200, "{\"not\": \"a list\"}");
  for (const auto& c : cases) {
    auto got = pick_modrinth_version("alpha", c.kind, c.mc, c.loader, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
}

// The owner is compared only when the project is given by id: BBBBBBBB refuses pinA, which belongs
// to AAAAAAAA. An unknown version gets the same message as an unknown project.
TEST_F(VersionChoiceTest, PinnedVersions) {
  modrinth.add_version(version("pinA", "alpha"));
  modrinth.add_version(version("pinB", "beta", "BBBBBBBB"));
  struct Case {
    std::string project, pinned, result;  // result: the chosen id or the failure
  } cases[] = {
      {"AAAAAAAA", "pinA", "pinA"},
      {"alpha", "pinB", "pinB"},  // a slug cannot be compared: taken as it is
      {"BBBBBBBB", "pinA", "That version belongs to another project."},
      {"AAAAAAAA", "nope", "Modrinth doesn't have that project."},
      {"AAAAAAAA", "1.2.3", "That version id isn't valid."},
      {"AAAAAAAA", "../../x", "That version id isn't valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project + " " + c.pinned);
    const auto before = targets().size();
    // A pinned version is taken whatever its Minecraft version and loader.
    auto got = pick_modrinth_version(c.project, "mod", "1.12.2", "forge", c.pinned);
    EXPECT_EQ(got ? got->id : got.error().message, c.result);
    // An id with dots or slashes is refused without a request. All the others, including the one
    // owned by another project, need the version fetched before anything can be decided.
    if (c.result == "That version id isn't valid.") EXPECT_EQ(targets().size(), before);
    else EXPECT_EQ(targets().back(), "/v2/version/" + c.pinned);
  }
}

// A file whose primary is true itself wins; otherwise the first is taken, and "yes" does not count
// as true. In the last case the first entry is the number 7: it is still the one chosen, with an
// empty name, and b.jar is not tried.
TEST_F(VersionChoiceTest, FilesOfTheChosenVersion) {
  struct Case {
    std::string files;
    std::string result;  // file name, or the failure
    // A hash that is not text, or a size that is negative or fractional, is left unset rather than
    // stored as empty or 0.
    bool has_sha1, has_size;
  } cases[] = {
      {"[]", "That version has no file.", false, false},
      {"null", "That version has no file.", false, false},
      {R"([{"filename": "a.jar", "size": 5}, {"filename": "b.jar"}])", "a.jar", false, true},
      {R"([{"filename": "a.jar", "primary": false},
           {"filename": "b.jar", "primary": true, "hashes": {"sha1": "ab"}, "size": -1}])",
       "b.jar", true, false},
      {R"([{"filename": "a.jar", "primary": "yes", "size": 1.5}])", "a.jar", false, false},
      {R"([7, {"filename": "b.jar", "hashes": {"sha1": 3}}])", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    modrinth.answer("/v2/project/alpha/version", 200,
                    R"([{"id": "v1", "version_type": "release", "files": )" + c.files + "}]");
    auto got = pick_modrinth_version("alpha", "mod", "1.20.1", "fabric", std::nullopt);
    EXPECT_EQ(got ? got->file_name : got.error().message, c.result);
    // The cases without a file end here, as there is no version to look into.
    if (!got) continue;
    EXPECT_EQ(got->sha1.has_value(), c.has_sha1);
    EXPECT_EQ(got->size.has_value(), c.has_size);
  }
}

// Only required dependencies are kept. One that gives just a version is looked up to learn its
// project.
TEST_F(VersionChoiceTest, RequiredDependencies) {
  // Belongs to CCCCCCCC, which is the name expected in the result in place of the version's id.
  modrinth.add_version(version("depver1", "release", "CCCCCCCC"));
  // This lookup fails, and that drops the one dependency without failing the pick.
  modrinth.answer("/v2/version/gone1", 404, "");
  modrinth.answer("/v2/project/alpha/version", 200, R"([{"id": "v1", "files": [{"filename": "a.jar"}],
    "dependencies": [
      {"dependency_type": "required", "project_id": "P1"},
      {"dependency_type": "optional", "project_id": "OPT"},
      {"dependency_type": "incompatible", "project_id": "BAD"},
      {"dependency_type": "required", "project_id": null, "version_id": "depver1"},
      {"dependency_type": "required", "project_id": null, "version_id": "gone1"},
      {"dependency_type": "required", "version_id": "../../search"},
      {"dependency_type": "required", "project_id": 5, "version_id": null},
      {"dependency_type": "required", "project_id": "P1"},
      "not an object"
    ]}])");
  auto got = pick_modrinth_version("alpha", "mod", "1.20.1", "fabric", std::nullopt);
  ASSERT_TRUE(got) << got.error().message;
  // The answer's order is kept and P1 appears twice, so repeats are left for the caller to handle.
  EXPECT_EQ(got->dependencies, (std::vector<std::string>{"P1", "CCCCCCCC", "P1"}));
  // One lookup per version-only dependency whose id is an id; never one for the rest.
  EXPECT_EQ(modrinth.count("GET", "/v2/version/depver1"), 1u);
  EXPECT_EQ(modrinth.count("GET", "/v2/version/gone1"), 1u);
  // "../../search" would have shown up in a target had it been put into an address.
  for (const auto& target : targets()) EXPECT_EQ(target.find("search"), std::string::npos);
}

// Three outcomes are kept apart: a version number, a success without a version, and a failure.
// Having nothing that fits is not an error here, unlike in the pick itself. Sources other than
// "curseforge" lead to Modrinth.
TEST_F(VersionChoiceTest, AvailableNow) {
  modrinth.add_version(version("r1"));
  struct Case {
    std::string source, project, mc, result;
  } cases[] = {
      {"modrinth", "alpha", "1.20.1", "version n-r1"},
      {"anything", "AAAAAAAA", "1.20.1", "version n-r1"},
      {"modrinth", "alpha", "1.21", "not yet"},
      {"modrinth", "beta", "1.20.1", "not yet"},
      {"modrinth", "missing", "1.20.1", "Modrinth doesn't have that project."},
      {"modrinth", "a b", "1.20.1", "That project id isn't valid."},
      {"curseforge", "alpha", "1.20.1",
       "CurseForge isn't available in this version of the launcher yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " " + c.project + " " + c.mc);
    auto got = version_available_now(c.source, c.project, c.mc, "fabric");
    // The first star opens the result and the second the optional inside it, which is empty when
    // nothing fits yet.
    EXPECT_EQ(got ? (*got ? "version " + **got : "not yet") : got.error().message, c.result);
  }
  // Being slowed down must stay an error; reported as "not yet", it would wrongly say that no
  // version exists.
  modrinth.answer("/v2/project/alpha/version", 429, "");
  EXPECT_EQ(version_available_now("modrinth", "alpha", "1.20.1", "fabric").error().message,
            "Modrinth asked us to slow down. Try again in a minute.");
}

}  // namespace
}  // namespace cv::mods
