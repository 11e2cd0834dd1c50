// Loader version lists: the NeoForge prefix, numeric ordering, and each
// loader's list against the loopback loader sites.
#include "mc/loader_versions.hpp"

#include <gtest/gtest.h>

#include "fakes/loader_sites.hpp"
#include "net/http.hpp"
#include "unit/app/calls.hpp"

namespace {

using Strings = std::vector<std::string>;

TEST(NeoForgePrefix, FromTheMinecraftVersion) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.21", "21.0."},        {"1.21.1", "21.1."},   {"1.21.4", "21.4."},
      {"1.20.6.9", "20.6."},    {"1.", ".0."},         {"24w14a", "24w14a."},
      {"1", "1."},              {"2.0", "2.0."},       {"1.21-pre1", "21-pre1.0."},
  };
  for (const auto& [version, prefix] : cases)
    EXPECT_EQ(cv::mc::neoforge_version_prefix(version), prefix) << version;
}

// Anything that isn't a digit just separates, so "-beta" adds nothing and "007x8" gives 7 and 8.
// The largest 64-bit value is read exactly; one more than that reads as 0 but keeps its place, so
// the parts after it don't shift.
TEST(VersionNumbers, DigitRunsOnly) {
  const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
      {"21.1.77", {21, 1, 77}},
      {"21.1.77-beta", {21, 1, 77}},
      {"1.20.1-47.4.23", {1, 20, 1, 47, 4, 23}},
      {"beta", {}},
      {"007x8", {7, 8}},
      {"18446744073709551615.1", {18446744073709551615ull, 1}},
      {"18446744073709551616.1", {0, 1}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(cv::mc::version_numbers(text), parts) << text;
}

// Parts are compared as numbers, which puts 21.1.10 above 21.1.9 where text order would not.
// "21.1.5-beta" and "21.1.5" have the same numbers, so they stay in the order in which they came.
TEST(SortVersions, HighestFirstLongerAboveItsPrefixStable) {
  const std::vector<std::pair<Strings, Strings>> cases = {
      {{"21.1.9", "21.1.10", "21.0.3"}, {"21.1.10", "21.1.9", "21.0.3"}},
      {{"21.1", "21.1.0"}, {"21.1.0", "21.1"}},
      {{"21.1.5-beta", "21.1.5", "21.1.6"}, {"21.1.6", "21.1.5-beta", "21.1.5"}},
      {{"1.20.1-47.1.0", "1.20.1-47.10.0", "1.20.1-47.2.0"},
       {"1.20.1-47.10.0", "1.20.1-47.2.0", "1.20.1-47.1.0"}},
  };
  // Taken by value, because the sort works in place and the table is const.
  for (auto [input, expected] : cases) {
    cv::mc::sort_versions_descending(input);
    EXPECT_EQ(input, expected);
  }
}

// The routes are global to the process and point at this fixture's servers, so they are cleared
// before the servers go away.
class LoaderLists : public ::testing::Test {
 protected:
  void SetUp() override { sites.route(); }
  void TearDown() override { cv::net::clear_routes(); }
  cv::test::LoaderSites sites;
};

TEST_F(LoaderLists, FabricAndQuiltKeepServiceOrderAndSkipElementsWithoutAVersion) {
  // The unusable elements cover a missing loader, a version that is a number, a loader that is
  // plain text and an element that is no object. They are skipped without failing the list.
  // 0.14.21 stands before 0.15.0 to show that nothing is sorted here.
  const std::string list = R"([
    {"loader": {"version": "0.16.9", "stable": true}},
    {"intermediary": {}},
    {"loader": {"version": 16}},
    {"loader": "0.1"},
    7,
    {"loader": {"version": "0.14.21"}},
    {"loader": {"version": "0.15.0"}}
  ])";
  for (bool quilt : {false, true}) {
    sites.serve_loader_list(quilt, "1.20.1", list);
    auto versions = cv::mc::loader_versions(quilt ? "quilt" : "fabric", "1.20.1");
    ASSERT_TRUE(versions) << versions.error().message;
    EXPECT_EQ(*versions, (Strings{"0.16.9", "0.14.21", "0.15.0"}));
  }
  // An empty list from the service is a success with no versions, not an error.
  sites.serve_loader_list(false, "9.9", "[]");
  auto unknown = cv::mc::loader_versions("fabric", "9.9");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
}

TEST_F(LoaderLists, ForgeTakesTheVersionsKeySorted) {
  // One document holds the lists for all game versions. The number 3 is skipped, and both a key
  // whose value is no list and a key that isn't there give an empty result.
  sites.server().serve_json(cv::test::kForgeMetadataPath, R"({
    "1.20.1": ["1.20.1-47.1.0", "1.20.1-47.10.2", 3, "1.20.1-47.2.0"],
    "1.19.4": ["1.19.4-45.0.0"],
    "1.18": "not a list"
  })");
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"1.20.1", {"1.20.1-47.10.2", "1.20.1-47.2.0", "1.20.1-47.1.0"}},
      {"1.19.4", {"1.19.4-45.0.0"}},
      {"1.18", {}},
      {"1.7.10", {}},
  };
  for (const auto& [mc, expected] : cases) {
    auto versions = cv::mc::loader_versions("forge", mc);
    ASSERT_TRUE(versions) << versions.error().message;
    EXPECT_EQ(*versions, expected) << mc;
  }
}

TEST_F(LoaderLists, NeoForgeFiltersByPrefixAndUsesTheForgeArtifactFor1201) {
  // For 1.21.1 the prefix is "21.1.", which takes 21.1.5, 21.1.9 and 21.1.10 but not 21.10.1. The
  // last game version in the table matches nothing and gets an empty list.
  sites.server().serve_json(cv::test::kNeoForgeListPath, R"({"versions": [
    "21.0.1", "21.1.9", "21.1.5", "21.1.10", "20.4.1", "21.10.1", "24w14a.1", 5]})");
  // The entries kept for 1.20.1 start with "1.20.1-". The hyphen matters: it shuts out
  // "1.20.10-1", and "47.1.0" lacks the game version altogether.
  sites.server().serve_json(cv::test::kNeoForgeLegacyListPath, R"({"versions": [
    "1.20.1-47.1.3", "47.1.0", "1.20.1-47.1.84", "1.20.10-1"]})");
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"1.21", {"21.0.1"}},
      {"1.21.1", {"21.1.10", "21.1.9", "21.1.5"}},
      {"1.20.4", {"20.4.1"}},
      {"1.20.1", {"1.20.1-47.1.84", "1.20.1-47.1.3"}},
      {"24w14a", {"24w14a.1"}},
      {"25w01a", {}},
  };
  for (const auto& [mc, expected] : cases) {
    auto versions = cv::mc::loader_versions("neoforge", mc);
    ASSERT_TRUE(versions) << versions.error().message;
    EXPECT_EQ(*versions, expected) << mc;
  }
  // Of the six game versions asked for, 1.20.1 alone turns to the older artifact's list.
  EXPECT_EQ(sites.server().count(cv::test::kNeoForgeLegacyListPath), 1u);
}

// Valid JSON of an unexpected shape counts as having no versions for these two loaders. Quilt
// differs: in ServiceFailuresAreWordedLikeFetchJson an object in place of its list is an error.
TEST_F(LoaderLists, AnswersWithoutAListAreEmpty) {
  sites.server().serve_json(cv::test::kForgeMetadataPath, "[1, 2]");
  sites.server().serve_json(cv::test::kNeoForgeListPath, R"({"versions": "21.1.1"})");
  for (const char* loader : {"forge", "neoforge"}) {
    auto versions = cv::mc::loader_versions(loader, "1.21.1");
    ASSERT_TRUE(versions) << loader << ": " << versions.error().message;
    EXPECT_TRUE(versions->empty()) << loader;
  }
}

TEST_F(LoaderLists, OtherLoadersAndRefusedVersionsMakeNoRequest) {
  // Loader names are matched exactly, so "Fabric" with a capital is as unknown as "liteloader". An
  // unknown loader gives an empty list, not a failure.
  for (const char* loader : {"vanilla", "Fabric", "", "liteloader"}) {
    auto versions = cv::mc::loader_versions(loader, "1.20.1");
    ASSERT_TRUE(versions) << loader;
    EXPECT_TRUE(versions->empty());
  }
  // The game version becomes part of the request's path, so a leading dot, a slash or an empty
  // text is refused before anything is sent.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {".1.20", "\".1.20\" can't be used as a name."},
      {"1.20/../x", "\"1.20/../x\" can't be used as a name."},
      {"", "\"\" can't be used as a name."},
  };
  for (const auto& [version, message] : refused) {
    auto versions = cv::mc::loader_versions("fabric", version);
    ASSERT_FALSE(versions) << version;
    EXPECT_EQ(versions.error().message, message);
  }
  EXPECT_TRUE(sites.server().requests().empty());
}

TEST_F(LoaderLists, ServiceFailuresAreWordedLikeFetchJson) {
  sites.server().serve_status(cv::test::LoaderSites::list_path(false, "1.20.1"), 503);
  // The status is fine here and the body is valid JSON, but it is an object where Quilt's list is
  // expected, so the failure is one of decoding.
  sites.server().serve_json(cv::test::LoaderSites::list_path(true, "1.20.1"), R"({"a": 1})");
  sites.server().serve_status(cv::test::kForgeMetadataPath, 404);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fabric", "meta.fabricmc.net answered 503 Service Unavailable"},
      {"quilt", "error decoding response body"},
      {"forge", "files.minecraftforge.net answered 404 Not Found"},
  };
  for (const auto& [loader, message] : cases) {
    auto versions = cv::mc::loader_versions(loader, "1.20.1");
    ASSERT_FALSE(versions) << loader;
    EXPECT_EQ(versions.error().message, message);
  }
  // Drops the loopback routes first, so that NeoForge's host is left with the unreachable route
  // alone. The reason in brackets comes from the connection attempt, so just the start of the
  // message is compared.
  cv::net::clear_routes();
  cv::net::set_route(cv::test::kNeoForgeMavenHost, 1);
  auto offline = cv::mc::loader_versions("neoforge", "1.21.1");
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().message.starts_with("Could not reach maven.neoforged.net ("))
      << offline.error().message;
}

TEST_F(LoaderLists, TheCommandAnswersTheListOrTheSentence) {
  sites.server().serve_json(cv::test::kNeoForgeListPath, R"({"versions": ["21.1.9", "21.1.10"]})");
  EXPECT_EQ(cv::test::invoke("get_loader_versions", cv::json{{"loader", "neoforge"},
                                                             {"mcVersion", "1.21.1"}}),
            cv::test::ok(R"(["21.1.10","21.1.9"])"));
  EXPECT_EQ(cv::test::invoke("get_loader_versions", cv::json{{"loader", "vanilla"},
                                                             {"mcVersion", "1.21.1"}}),
            cv::test::ok("[]"));
  // Forge's list is a single document for all game versions, yet the version is still checked as a
  // name, and the refusal reaches the caller as the command's error text.
  EXPECT_EQ(cv::test::invoke("get_loader_versions", cv::json{{"loader", "forge"},
                                                             {"mcVersion", "a/b"}}),
            cv::test::error("\"a/b\" can't be used as a name."));
}

}  // namespace
