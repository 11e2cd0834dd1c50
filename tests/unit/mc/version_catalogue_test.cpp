/*
 * Checks how the list of game versions is fetched, validated, cached and answered. A fake of the
 * game's servers publishes a manifest, get_versions reads it, and the tests compare the result,
 * the error message or the cache file. The path under test runs from the service to a check of the
 * manifest, and only a manifest that passes replaces the cache. When the service or its answer
 * fails, the cached copy is used, and without one the failure itself is returned. The last test
 * covers fetch_json_cached by itself, with no check supplied.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fakes/game_servers.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/commands.hpp"
#include "mc/version_catalogue.hpp"
#include "support/temp_env.hpp"
#include "unit/app/calls.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

using cv::test::read_file;

// Keeps the list's order, so comparisons against it also check the order of the versions.
std::vector<std::string> ids(const cv::mc::LatestVersions& got) {
  std::vector<std::string> out;
  for (const auto& v : got.versions) out.push_back(v.id);
  return out;
}

// The paths are reset before and after each test, so folders worked out for one temporary
// environment are not carried into the next.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    servers->route();
  }
  void TearDown() override { cv::reset_paths_for_tests(); }
  // The fake goes away; its route now leads to a closed port.
  void go_offline() { servers.reset(); }

  cv::test::TempEnv env;
  // Held by pointer so that go_offline can destroy it in the middle of a test. After that call the
  // pointer is null, and a test must not use servers again.
  std::unique_ptr<cv::test::GameServers> servers = std::make_unique<cv::test::GameServers>();
};

TEST_F(Catalogue, ListsTheManifestInItsOrder) {
  servers->add_version({.id = "1.21", .file = "{}"});
  // An entry published without a digest is still accepted; its sha1 comes out as an empty text,
  // which is checked below.
  servers->add_version({.id = "24w14a", .type = "snapshot", .file = "{}", .give_sha1 = false});
  servers->add_version({.id = "1.0", .file = "{}"});
  servers->set_latest("1.21", "24w14a");
  auto got = cv::mc::get_versions();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->latest_release, "1.21");
  EXPECT_EQ(got->latest_snapshot, "24w14a");
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"1.21", "24w14a", "1.0"}));
  EXPECT_EQ(got->versions[1].type, "snapshot");
  EXPECT_EQ(got->versions[1].sha1, "");
  // rfind with position 0 can only match at the very start, so a result of 0 means the url begins
  // with this prefix. The address is the public one, although the fake answers for it.
  EXPECT_EQ(got->versions[0].url.rfind("https://piston-meta.mojang.com/v1/packages/", 0), 0u);
  // The cache holds the whole document as the service sent it.
  auto cached = cv::read_json_file(cv::cache_dir() / "version_manifest_v2.json");
  ASSERT_TRUE(cached);
  // This key has no place in the reply's own entries, so finding it shows that the cache is not
  // written from the decoded list.
  EXPECT_EQ((*cached)["versions"][0]["complianceLevel"], 1);
}

// The manifest gives its keys in another order, leaves out "latest", "sha1" and "releaseTime", and
// adds "extra". The reply has a fixed order, fills the gaps with empty texts and drops the unknown
// key.
TEST_F(Catalogue, TheCommandAnswersKeysInOrder) {
  servers->publish_manifest_text(
      R"({"versions": [{"url": "u", "type": "old_alpha", "id": "a1.0", "extra": 1}]})");
  auto reply = cv::test::invoke("get_versions");
  EXPECT_EQ(reply, cv::test::ok(R"({"latest_release":"","latest_snapshot":"","versions":)"
                                R"([{"id":"a1.0","type":"old_alpha","url":"u","sha1":"","releaseTime":""}]})"));
}

TEST_F(Catalogue, RealManifestKeepsOddIdsAndOrder) {
  servers->publish_manifest_text(cv::test::fixture_text("versions/version_manifest_v2.trimmed.json"));
  auto real = cv::read_json_file(CV_FIXTURES_DIR "/versions/version_manifest_v2.trimmed.json");
  ASSERT_TRUE(real);
  auto got = cv::mc::get_versions();
  ASSERT_TRUE(got) << got.error().message;
  // Has to be an assertion: the loop indexes both lists by the same i, so different lengths must
  // stop the test here.
  ASSERT_EQ(got->versions.size(), (*real)["versions"].size());
  for (std::size_t i = 0; i < got->versions.size(); ++i) {
    EXPECT_EQ(got->versions[i].id, (*real)["versions"][i]["id"]);
    EXPECT_EQ(got->versions[i].sha1, (*real)["versions"][i]["sha1"]);
  }
  EXPECT_EQ(got->latest_release, (*real)["latest"]["release"]);
}

// Each row is a fresh failure with no good manifest before it. This matters because a cached copy
// would answer instead and the message would never be seen. Missing fields, wrong types and
// repeated keys each have their own wording, while text that is not JSON at all is reported as a
// body that could not be decoded.
TEST_F(Catalogue, UnusableManifests) {
  struct Case {
    const char* what;
    const char* text;
    std::string message;
  } cases[] = {
      {"no versions", R"({"latest": {}})", "missing field `versions`"},
      {"entry without url", R"({"versions": [{"id": "a", "type": "release"}]})", "missing field `url`"},
      {"entry without type", R"({"versions": [{"id": "a", "url": "u"}]})", "missing field `type`"},
      {"versions not a list", R"({"versions": 5})", "invalid type: integer `5`, expected a sequence"},
      {"id not a string", R"({"versions": [{"id": 1, "type": "r", "url": "u"}]})",
       "invalid type: integer `1`, expected a string"},
      {"not an object", "[1]", "invalid type: sequence, expected struct Manifest"},
      // A key given twice makes the whole manifest unreadable, wherever it is.
      {"versions twice", R"({"versions": [], "versions": []})", "duplicate field `versions`"},
      {"an entry's id twice",
       R"({"versions": [{"id": "a", "id": "b", "type": "release", "url": "u"}]})",
       "duplicate field `id`"},
      {"an entry's ignored key twice",
       R"({"versions": [{"id": "a", "type": "release", "url": "u", "x": 1, "x": 2}]})",
       "duplicate field `x`"},
      {"latest release twice",
       R"({"latest": {"release": "a", "release": "b"}, "versions": []})",
       "duplicate field `release`"},
      {"not JSON", R"({"versions": [)", "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    servers->publish_manifest_text(c.text);
    auto got = cv::mc::get_versions();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
  // None of them took the place of a cache.
  EXPECT_FALSE(fs::exists(cv::cache_dir() / "version_manifest_v2.json"));
}

// One good fetch fills the cache, then the service gets worse step by step: a manifest without
// required fields, one with a repeated key, a 404, and finally no server. The caller gets the same
// list each time.
TEST_F(Catalogue, TheCacheStandsInWhenTheServiceFails) {
  servers->add_version({.id = "1.20.1", .file = "{}"});
  servers->set_latest("1.20.1", "");
  ASSERT_TRUE(cv::mc::get_versions());
  auto cache = cv::cache_dir() / "version_manifest_v2.json";
  // The exact bytes are kept, so the later comparisons notice even a rewrite with equal meaning.
  auto good = read_file(cache);

  // A usable-looking JSON answer that is no manifest leaves the copy alone.
  servers->publish_manifest_text(R"({"versions": [{"id": "x"}]})");
  auto odd = cv::mc::get_versions();
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(ids(*odd), std::vector<std::string>{"1.20.1"});
  EXPECT_EQ(read_file(cache), good);
  // So does one whose entry repeats a key.
  servers->publish_manifest_text(
      R"({"versions": [{"id": "x", "type": "release", "url": "u", "url": "v"}]})");
  auto repeated = cv::mc::get_versions();
  ASSERT_TRUE(repeated) << repeated.error().message;
  EXPECT_EQ(ids(*repeated), std::vector<std::string>{"1.20.1"});
  EXPECT_EQ(read_file(cache), good);

  // From here on no usable body arrives at all, so the list can only come from disk.
  servers->fail_manifest(404);
  auto refused = cv::mc::get_versions();
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(ids(*refused), std::vector<std::string>{"1.20.1"});

  go_offline();
  auto offline = cv::mc::get_versions();
  ASSERT_TRUE(offline) << offline.error().message;
  EXPECT_EQ(offline->latest_release, "1.20.1");
  EXPECT_EQ(ids(*offline), std::vector<std::string>{"1.20.1"});
}

// With nothing cached, a refusal and an unreachable service are told apart: the first names the
// status, the second says the host could not be reached.
TEST_F(Catalogue, WithoutCacheTheServicesFailureIsTheAnswer) {
  servers->fail_manifest(404);
  auto refused = cv::mc::get_versions();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "piston-meta.mojang.com answered 404 Not Found");

  go_offline();
  auto offline = cv::mc::get_versions();
  ASSERT_FALSE(offline);
  // Only the beginning is compared, because the reason in the brackets comes from the failed
  // connection and can vary.
  EXPECT_TRUE(offline.error().message.starts_with("Could not reach piston-meta.mojang.com ("))
      << offline.error().message;

  // A cache that is not JSON is no cache.
  auto cache = cv::cache_dir() / "version_manifest_v2.json";
  fs::create_directories(cache.parent_path());
  // The unnamed stream closes at the end of this statement, so the text is on disk before
  // get_versions looks for it.
  std::ofstream(cache) << "{ broken";
  auto broken = cv::mc::get_versions();
  ASSERT_FALSE(broken);
  // The caller hears about the service, not about the damaged file.
  EXPECT_TRUE(broken.error().message.starts_with("Could not reach piston-meta.mojang.com ("));
}

// Runs without the fixture, since it needs neither a manifest nor the game's routes: a plain
// server and a cache path of its own are enough.
TEST(FetchJsonCached, WithoutACheckAnyJsonIsKept) {
  cv::test::TempEnv env;
  cv::reset_paths_for_tests();
  cv::test::FakeServer server;
  server.serve_json("/list.json", R"({"anything": [1]})");
  // The folder "c" does not exist yet; the fetch has to create it before it can save.
  auto cache = env.root() / "c" / "list.json";
  auto got = cv::mc::fetch_json_cached(server.base_url() + "/list.json", cache);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(cv::read_json_file(cache), json::parse(R"({"anything": [1]})"));
  server.serve_status("/list.json", 500);
  // The server now answers 500, so an equal result can only be the copy saved by the first call.
  auto again = cv::mc::fetch_json_cached(server.base_url() + "/list.json", cache);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *got);
}

}  // namespace
