/*
 * Checks how a version file and the parents it inherits from are read and merged into one
 * document. read_version_chain starts at the requested id and follows inheritsFrom, taking each
 * file from disk or, when it is absent or unusable, through the version manifest. The chain it
 * returns has the requested version first, which is the order merge_version_json expects. The
 * first tests merge documents written in place or taken from fixtures; the later ones run the
 * reader against fake servers and a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/game_servers.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/version_catalogue.hpp"
#include "mc/version_files.hpp"
#include "net/download.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

// Keeps the order of the texts, so the first one is the requested version. A text that is not
// valid JSON throws here, which makes a typing mistake in a row fail the test rather than change
// its meaning.
std::vector<json> parse_all(std::initializer_list<const char*> texts) {
  std::vector<json> out;
  for (const char* text : texts) out.push_back(json::parse(text));
  return out;
}

// The two kinds of list merge in opposite directions. For a, whose parent is b, whose parent is c,
// libraries come out nearest first as La, Lb, Lc, while game arguments start at the root as Gc,
// Gb, Ga. Other members are taken from the nearest document that has them, and inheritsFrom is
// dropped. Inside "arguments", only the root's extra keys survive: "kept" stays and the child's
// "extra" goes.
TEST(MergeVersion, ChainsMergeAsTheGameExpects) {
  struct Case {
    const char* what;
    // A chain of one is returned untouched, even with an odd inheritsFrom. With a parent, both
    // argument lists appear even when neither side had them, unless the children are empty or not
    // objects; then the root stays exactly as it was.
    std::vector<json> chain;  // requested version first
    // The row for the empty chain sets this from nullptr, which is JSON null and not an empty
    // object.
    json expected;
  } cases[] = {
      {"empty chain", {}, nullptr},
      {"one document stays as it is", parse_all({R"({"id": "old", "minecraftArguments": "--a b", "inheritsFrom": 5})"}),
       json::parse(R"({"id": "old", "minecraftArguments": "--a b", "inheritsFrom": 5})")},
      {"profile onto vanilla",
       parse_all({R"({"id": "fabric", "inheritsFrom": "1.0", "mainClass": "F", "libraries": ["L1"],
                     "arguments": {"game": ["G1"], "jvm": ["J1"], "extra": 1}})",
                  R"({"id": "1.0", "mainClass": "V", "type": "release", "libraries": ["L0"],
                     "arguments": {"game": ["G0"], "jvm": ["J0"], "kept": true}})"}),
       json::parse(R"({"id": "fabric", "mainClass": "F", "type": "release", "libraries": ["L1", "L0"],
                      "arguments": {"game": ["G0", "G1"], "jvm": ["J0", "J1"], "kept": true}})")},
      {"old parent gains both argument lists",
       parse_all({R"({"id": "c", "inheritsFrom": "p", "libraries": ["L1"]})",
                  R"({"id": "p", "minecraftArguments": "--x", "libraries": "broken"})"}),
       json::parse(R"({"id": "c", "minecraftArguments": "--x", "libraries": ["L1"],
                      "arguments": {"game": [], "jvm": []}})")},
      {"child arguments that are not lists add nothing",
       parse_all({R"({"inheritsFrom": "p", "arguments": {"game": "x"}})",
                  R"({"arguments": "odd"})"}),
       json::parse(R"({"arguments": {"game": [], "jvm": []}})")},
      {"three levels, nearest child first",
       parse_all({R"({"id": "a", "inheritsFrom": "b", "libraries": ["La"], "arguments": {"game": ["Ga"]}})",
                  R"({"id": "b", "inheritsFrom": "c", "libraries": ["Lb"], "arguments": {"game": ["Gb"]}})",
                  R"({"id": "c", "libraries": ["Lc"], "arguments": {"game": ["Gc"]}})"}),
       json::parse(R"({"id": "a", "libraries": ["La", "Lb", "Lc"],
                      "arguments": {"game": ["Gc", "Gb", "Ga"], "jvm": []}})")},
      {"non-object root is replaced", parse_all({R"({"id": "a", "inheritsFrom": "b"})", "[1, 2]"}),
       json::parse(R"({"id": "a", "arguments": {"game": [], "jvm": []}})")},
      {"empty and non-object children change nothing",
       parse_all({"{}", "7", R"({"id": "root", "x": 1})"}), json::parse(R"({"id": "root", "x": 1})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::mc::merge_version_json(c.chain), c.expected);
  }
}

// Repeats the merge rules on real files, where the profile is the child and the game's own version
// the root.
TEST(MergeVersion, RealLoaderProfileOntoItsVersion) {
  auto profile = cv::read_json_file(CV_FIXTURES_DIR "/loaders/fabric-loader-0.14.21-1.20.1.profile.json");
  auto vanilla = cv::read_json_file(CV_FIXTURES_DIR "/versions/1.20.1.json");
  ASSERT_TRUE(profile && vanilla);
  auto merged = cv::mc::merge_version_json({*profile, *vanilla});
  EXPECT_FALSE(merged.contains("inheritsFrom"));
  EXPECT_EQ(merged["id"], (*profile)["id"]);
  EXPECT_EQ(merged["mainClass"], (*profile)["mainClass"]);
  EXPECT_EQ(merged["assetIndex"], (*vanilla)["assetIndex"]);
  const auto& libs = merged["libraries"];
  auto own = (*profile)["libraries"].size();
  // The sizes simply add up: a library named by both files would be listed twice, because the
  // merge removes no duplicates.
  ASSERT_EQ(libs.size(), own + (*vanilla)["libraries"].size());
  EXPECT_EQ(libs[0], (*profile)["libraries"][0]);
  // The profile's libraries fill positions 0 to own - 1, so the game's first one sits at own.
  EXPECT_EQ(libs[own], (*vanilla)["libraries"][0]);
  const auto& jvm = merged["arguments"]["jvm"];
  auto parent_jvm = (*vanilla)["arguments"]["jvm"].size();
  // JVM arguments go the other way round from libraries, with the parent's first.
  EXPECT_EQ(jvm[0], (*vanilla)["arguments"]["jvm"][0]);
  EXPECT_EQ(jvm.size(), parent_jvm + (*profile)["arguments"]["jvm"].size());
}

TEST(VersionJson, SmallReaders) {
  EXPECT_EQ(cv::mc::json_sha1(json::parse(R"({"sha1": "ab"})")), "ab");
  // An empty digest counts as none, as do a number, a missing member and documents that are not
  // objects.
  for (const char* text : {R"({"sha1": ""})", R"({"sha1": 5})", "{}", R"("ab")", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cv::mc::json_sha1(json::parse(text)), std::nullopt);
  }
  auto list = json::parse(R"(["META-INF/", 3, "x", null])");
  // Elements that are not texts are skipped and the rest keep their order. A value that is not a
  // list, or a null pointer, gives an empty result rather than an error.
  EXPECT_EQ(cv::mc::json_string_list(&list), (std::vector<std::string>{"META-INF/", "x"}));
  auto object = json::parse(R"({"a": "b"})");
  EXPECT_TRUE(cv::mc::json_string_list(&object).empty());
  EXPECT_TRUE(cv::mc::json_string_list(nullptr).empty());
}

// Each test starts with an empty versions folder, so every file found there was put there by the
// test or fetched from the fake.
class VersionChain : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    servers.route();
    // Replaces the wait between download attempts with one that returns at once, so tests with
    // failing downloads do not spend real time.
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
  }
  void TearDown() override { cv::reset_paths_for_tests(); }

  // A version file already on disk.
  void put_local(const std::string& id, const std::string& text) {
    // Asks the code under test for the location, so the file is exactly where the reader will look
    // for it.
    auto path = cv::mc::version_json_path(id);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // Joins the ids into the text without escaping them, so an id must not contain quotes or
  // backslashes. child_of("a", "b") gives {"id": "a", "inheritsFrom": "b"}.
  static std::string child_of(const std::string& id, const std::string& parent) {
    return R"({"id": ")" + id + R"(", "inheritsFrom": ")" + parent + R"("})";
  }

  cv::test::TempEnv env;
  cv::test::GameServers servers;
};

TEST_F(VersionChain, MissingParentIsFetchedThroughTheManifest) {
  // The returned entry is kept for its sha1, which is part of the address that is counted below.
  auto parent = servers.add_version({.id = "1.20.1", .file = R"({"id": "1.20.1", "libraries": []})"});
  put_local("fabric-1.20.1", child_of("fabric-1.20.1", "1.20.1"));
  auto chain = cv::mc::read_version_chain("fabric-1.20.1");
  ASSERT_TRUE(chain) << chain.error().message;
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[1]["id"], "1.20.1");
  EXPECT_TRUE(fs::exists(cv::versions_dir() / "1.20.1" / "1.20.1.json"));
  EXPECT_EQ(servers.requests_for("/v1/packages/" + parent.sha1 + "/1.20.1.json"), 1u);
  // Present now: the next read asks nobody.
  auto before = servers.server().requests().size();
  ASSERT_TRUE(cv::mc::read_version_chain("fabric-1.20.1"));
  EXPECT_EQ(servers.server().requests().size(), before);
}

// A complete file from the old format, with its arguments in a single text. It names no parent, so
// the chain ends after one document.
TEST_F(VersionChain, RealFilesWithTheirPublishedDigest) {
  servers.add_version({.id = "1.12.2", .file = cv::test::fixture_text("versions/1.12.2.json")});
  auto chain = cv::mc::read_version_chain("1.12.2");
  ASSERT_TRUE(chain) << chain.error().message;
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_TRUE((*chain)[0].contains("minecraftArguments"));
}

TEST_F(VersionChain, MalformedLocalFileIsFetchedAgain) {
  servers.add_version({.id = "1.20.1", .file = R"({"id": "1.20.1", "fresh": true})"});
  // JSON that is not an object is no version file either.
  for (const char* local : {R"({"id": "1.20.1", )", "[1, 2]", R"("1.20.1")", "null"}) {
    SCOPED_TRACE(local);
    // Written anew in each round, since the round before has replaced the damaged file with the
    // fetched one.
    put_local("1.20.1", local);
    auto chain = cv::mc::read_version_chain("1.20.1");
    ASSERT_TRUE(chain) << chain.error().message;
    // Only the served file has "fresh", so this tells the fetched document from the local one.
    EXPECT_EQ((*chain)[0]["fresh"], true);
  }
}

TEST_F(VersionChain, LocalFileIsUsedWithoutAsking) {
  // The id inside the file differs from the one asked for, and the file is still accepted: a
  // readable object is enough.
  put_local("1.20.1", R"({"id": "local"})");
  auto chain = cv::mc::read_version_chain("1.20.1");
  ASSERT_TRUE(chain) << chain.error().message;
  EXPECT_EQ((*chain)[0]["id"], "local");
  EXPECT_EQ(servers.server().requests().size(), 0u);
}

TEST_F(VersionChain, SixDocumentsAreTheLimit) {
  // Writes v1 to v5, each naming the next as its parent. With v6 as the root, the chain has
  // exactly six documents.
  for (int i = 1; i < 6; ++i)
    put_local("v" + std::to_string(i), child_of("v" + std::to_string(i), "v" + std::to_string(i + 1)));
  put_local("v6", R"({"id": "v6"})");
  auto six = cv::mc::read_version_chain("v1");
  ASSERT_TRUE(six) << six.error().message;
  EXPECT_EQ(six->size(), 6u);

  // Giving v6 a parent makes seven. No file repeats here, yet the answer is the message about a
  // loop, because it is the length of the chain that is limited.
  put_local("v6", child_of("v6", "v7"));
  put_local("v7", R"({"id": "v7"})");
  auto seven = cv::mc::read_version_chain("v1");
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error().message, "These version files refer to each other in a loop.");
}

TEST_F(VersionChain, Failures) {
  // The announced digest is forty times "a", which is not the digest of this file, so the download
  // must be refused.
  servers.add_version({.id = "1.20.1", .file = R"({"id": "1.20.1"})", .sha1 = std::string(40, 'a')});
  servers.add_version({.id = "broken", .file = "not json at all"});
  servers.add_version({.id = "a-list", .file = R"(["id", "a-list"])"});
  servers.add_version({.id = "parent-list", .file = "[]"});
  servers.add_version({.id = "twice", .file = R"({"id": "twice", "id": "twice"})"});
  // These local files are sound themselves; what goes wrong is the parent each one names. The
  // error therefore speaks of the parent, as in the row for list-parent, whose message names
  // parent-list.
  put_local("list-parent", child_of("list-parent", "parent-list"));
  put_local("self", child_of("self", "self"));
  put_local("empty-parent", child_of("empty-parent", ""));
  put_local("bad-parent", child_of("bad-parent", "../x"));
  put_local("lost-parent", child_of("lost-parent", "fabric-loader-0.15-1.20.1"));
  put_local("bad-sha", child_of("bad-sha", "1.20.1"));
  struct Case {
    const char* id;
    std::string message;
  } cases[] = {
      {"self", "These version files refer to each other in a loop."},
      {"empty-parent", R"("" can't be used as a name.)"},
      {"bad-parent", R"("../x" can't be used as a name.)"},
      {"a/b", R"("a/b" can't be used as a name.)"},
      {"lost-parent", "Minecraft fabric-loader-0.15-1.20.1 isn't in Mojang's version list."},
      {"9.9", "Minecraft 9.9 isn't in Mojang's version list."},
      {"broken", "The file for Minecraft broken couldn't be read."},
      {"a-list", "The file for Minecraft a-list couldn't be read."},
      {"list-parent", "The file for Minecraft parent-list couldn't be read."},
      // A key given twice makes a version file malformed, as every state file.
      {"twice", "The file for Minecraft twice couldn't be read."},
      {"bad-sha", "Could not download " + cv::test::GameServers::url("") + "/v1/packages/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto chain = cv::mc::read_version_chain(c.id);
    ASSERT_FALSE(chain);
    // Compares only the beginning, as the message for bad-sha goes on with a digest, a file name
    // and the reason.
    EXPECT_TRUE(chain.error().message.starts_with(c.message)) << chain.error().message;
  }
  // The announced digest did not match: nothing of that download stays.
  EXPECT_FALSE(fs::exists(cv::mc::version_json_path("1.20.1")));
  EXPECT_FALSE(fs::exists(fs::path(cv::mc::version_json_path("1.20.1").string() + ".part")));
}

// Neither a local file nor a cached manifest exists here, so the status from the manifest request
// reaches the caller unchanged instead of turning into a message that the version is not listed.
TEST_F(VersionChain, ManifestFailureIsTheAnswer) {
  servers.fail_manifest(503);
  auto chain = cv::mc::read_version_chain("1.20.1");
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().message, "piston-meta.mojang.com answered 503 Service Unavailable");
}

}  // namespace
