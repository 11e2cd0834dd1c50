/*
 * Exercises the choice of a Java runtime for a game version, from the version document through the
 * listing and the component's manifest to the files put in a download list. A fake site serves the
 * listing and manifests, and a temporary data folder receives the results, so the tests can count
 * requests and inspect what reached the disk. Preparing a runtime makes folders and fills the list
 * but fetches none of the runtime's files; the download comes next, and the run bits can be set
 * only after that. A Java path given by the player bypasses the site altogether.
 */
#include "mc/java_runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fakes/runtime_site.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "net/download.hpp"
#include "net/download_queue.hpp"
#include "net/http.hpp"
#include "support/temp_env.hpp"
#include "support/working_place.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;
using cv::test::RuntimeMember;
using cv::test::RuntimeSite;

// The host most tests use; its platform key in the listing is plain "linux".
const cv::mc::HostProfile kLinux{"linux", "6.1.0", "x86_64"};

// Builds the smallest version document that names a runtime. The component selects the listing
// entry, while the major version is passed through to the answer.
cv::mc::VersionDocument version_needing(const std::string& component, int major) {
  return cv::mc::decode_version_document(
      {{"id", "1.20.1"}, {"javaVersion", {{"component", component}, {"majorVersion", major}}}});
}

class JavaRuntime : public ::testing::Test {
 protected:
  // Retries wait for nothing here, so a listing that keeps failing does not slow the tests. The
  // routes must be in place before the first request, and a default runtime is published that
  // single tests may replace.
  void SetUp() override {
    cv::reset_paths_for_tests();
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
    site.route();
    site.publish_runtime("java-runtime-gamma", cv::test::script_runtime());
  }
  // The sleep hook and the routes live outside the fixture, so they are put back or the next test
  // would inherit them.
  void TearDown() override {
    cv::net::set_retry_sleep(nullptr);
    cv::net::clear_routes();
  }
  // Spells out the expected folder independently of the code under test, so a change of layout
  // shows up as a failure.
  fs::path runtime(const std::string& component) {
    return env.data() / "CorvaneLauncher" / "runtime" / component;
  }

  cv::test::TempEnv env;
  RuntimeSite site;
};

TEST_F(JavaRuntime, QueuesTheComponentsFilesAndAnswersItsJava) {
  cv::mc::DownloadList list;
  auto choice = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list);
  ASSERT_TRUE(choice) << choice.error().message;

  fs::path folder = runtime("java-runtime-gamma");
  EXPECT_EQ(choice->java, folder / "bin" / "java");
  EXPECT_EQ(choice->java_major, 17u);
  EXPECT_EQ(choice->executables, std::vector<fs::path>{folder / "bin" / "java"});
  // Files in the manifest's key order, with the manifest's digests and sizes.
  ASSERT_EQ(list.size(), 3u);
  // Expecting this order also shows that folders and links in the manifest add no entries to the
  // list.
  EXPECT_EQ(list[0].path, folder / "bin" / "java");
  EXPECT_EQ(list[1].path, folder / "lib" / "modules");
  EXPECT_EQ(list[2].path, folder / "release");
  EXPECT_EQ(list[1].url,
            RuntimeSite::data_url(site.file_path("java-runtime-gamma", "lib/modules")));
  EXPECT_EQ(list[1].size, 3000u);
  // The digest is worked out from the 3000 bytes the fake file should hold, not copied from the
  // manifest, so it ties the queued entry to the real content.
  EXPECT_EQ(list[1].sha1, cv::sha1_hex(cv::as_bytes(std::string(3000, 'm'))));
  // Folders are made at once; links are never made.
  EXPECT_TRUE(fs::is_directory(folder / "bin"));
  // symlink_status looks at the link itself. Plain exists would follow it and report a dangling
  // link as absent, hiding a link that had been made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "legal" / "LICENSE")));
  EXPECT_TRUE(fs::exists(env.data() / "CorvaneLauncher" / "cache" / "java-runtimes.json"));

  // The queued files are the runtime; once in, java gets its run bit and runs.
  ASSERT_TRUE(cv::net::download_all("x", "Downloading game files", list));
  // Must follow the download, since files that don't exist yet are skipped without an error.
  ASSERT_TRUE(cv::mc::set_run_bits(choice->executables));
  EXPECT_EQ(::access(choice->java.c_str(), X_OK), 0);
  // The release file is not among the executables, so it must stay without a run bit.
  EXPECT_NE(::access((folder / "release").c_str(), X_OK), 0);
  // The quotes keep a path with spaces in one piece for the shell, and the output is discarded
  // because only the exit status matters.
  std::string command = "'" + choice->java.string() + "' -version >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Without javaVersion the component falls back to jre-legacy and the major version to 8, so such a
// document still gets a runtime.
TEST_F(JavaRuntime, AVersionWithoutJavaVersionTakesTheLegacyComponentAndJava8) {
  site.publish_runtime("jre-legacy", {{.path = "bin/java", .content = "x", .executable = true}});
  cv::mc::DownloadList list;
  auto choice = cv::mc::prepare_java_runtime(cv::mc::decode_version_document({{"id", "1.12.2"}}), kLinux, "", list);
  ASSERT_TRUE(choice) << choice.error().message;
  EXPECT_EQ(choice->java, runtime("jre-legacy") / "bin" / "java");
  EXPECT_EQ(choice->java_major, 8u);
  ASSERT_EQ(list.size(), 1u);
}

// Zero is kept as given, while a negative, fractional, textual or null value falls back to 8. The
// text "17" is not converted.
TEST(JavaMajorVersion, OnlyANonNegativeIntegerCounts) {
  struct Case {
    json major;
    std::uint64_t expected;
  };
  for (const auto& c :
       std::vector<Case>{{17, 17u}, {0, 0u}, {-1, 8u}, {17.5, 8u}, {"17", 8u}, {nullptr, 8u}}) {
    json doc{{"javaVersion", {{"majorVersion", c.major}}}};
    EXPECT_EQ(cv::mc::decode_version_document(doc).java_major, c.expected) << c.major.dump();
  }
  // The fallback also covers a document or a javaVersion of the wrong JSON type, which must
  // neither throw nor be searched for a number.
  EXPECT_EQ(cv::mc::decode_version_document(json::array()).java_major, 8u);
  EXPECT_EQ(cv::mc::decode_version_document({{"javaVersion", "17"}}).java_major, 8u);
  EXPECT_EQ(cv::mc::decode_version_document({{"javaVersion", json::array({17})}}).java_major, 8u);
}

// The platform key is a lookup that may have no answer: 32-bit Linux has its own key, while arm64
// Linux and Windows get none rather than a near match.
TEST(RuntimePlatform, LinuxHostsByArchitecture) {
  struct Case {
    cv::mc::HostProfile host;
    std::optional<std::string> key;
  };
  for (const auto& c : std::vector<Case>{{{"linux", "", "x86_64"}, "linux"},
                                         {{"linux", "", "x86"}, "linux-i386"},
                                         {{"linux", "", "arm64"}, std::nullopt},
                                         {{"windows", "", "x86_64"}, std::nullopt}}) {
    EXPECT_EQ(cv::mc::runtime_platform(c.host), c.key) << c.host.os_name << " " << c.host.arch;
  }
}

// Runs against a stored listing, so the lookup is tried on a full document. A null pointer means
// no runtime, and a found entry points into the listing, which must therefore outlive it.
TEST(RuntimeEntry, TheRealListingHasBothLinuxKeys) {
  auto listing = cv::read_json_file(fs::path(CV_FIXTURES_DIR) / "java_runtime" / "all.json");
  ASSERT_TRUE(listing);
  const json* gamma = cv::mc::runtime_entry(*listing, "linux", "java-runtime-gamma");
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ((*gamma)["manifest"]["sha1"], "71651340afda9fe593026fa7c56b1d9e2dbc1292");
  EXPECT_NE(cv::mc::runtime_entry(*listing, "linux-i386", "jre-legacy"), nullptr);
  // Listed with an empty array: no runtime.
  EXPECT_EQ(cv::mc::runtime_entry(*listing, "linux", "minecraft-java-exe"), nullptr);
}

TEST_F(JavaRuntime, ThePlayersJavaIsUsedAndNothingIsFetched) {
  cv::test::WorkingPlace place(env.root() / "here", env.root() / "tools");
  cv::mc::DownloadList list;
  // The path is relative to the working folder and comes back absolute. The major version is the
  // 21 the document asks for, and it is answered without a single request.
  auto choice = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 21), kLinux,
                                             "jdk/bin/java", list);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->java, env.root() / "here" / "jdk" / "bin" / "java");
  EXPECT_EQ(choice->java_major, 21u);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(site.server().requests().empty());
}

// A relative path means the same file to the launch (which starts Java in the
// game folder and installers in the data folder) and to the pre-launch check.
TEST_F(JavaRuntime, ThePlayersJavaIsFoundOnceTheSameWayForEveryUse) {
  // The two folders stand for the working folder and the place where bare command names are looked
  // up.
  const fs::path here = env.root() / "here", tools = env.root() / "tools";
  cv::test::WorkingPlace place(here, tools);
  fs::create_directories(tools);
  std::ofstream(tools / "myjava") << "#!/bin/sh\n";
  fs::permissions(tools / "myjava", fs::perms::owner_all);
  std::ofstream(tools / "notrun") << "no run bit";
  struct Case {
    const char* setting;
    fs::path java;
  };
  // Blanks around the setting are trimmed but those inside are kept. A bare name resolves to the
  // tools folder only if an executable file is there; notrun lacks the run bit, so it falls back
  // to the working folder just like a name found nowhere.
  const Case cases[] = {
      {"  /opt/my java/bin/java \t", "/opt/my java/bin/java"},
      {"jdk/bin/java", here / "jdk" / "bin" / "java"},
      {"myjava", tools / "myjava"},
      {"notrun", here / "notrun"},
      {"nowhere", here / "nowhere"},
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(cv::mc::players_java(c.setting), c.java);
  }
}

// A setting of blanks must not be taken for a path, or the launch would get an empty program name;
// the published runtime is used instead.
TEST_F(JavaRuntime, AJavaPathOfBlanksCountsAsNone) {
  cv::mc::DownloadList list;
  auto choice =
      cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "   ", list);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->java, runtime("java-runtime-gamma") / "bin" / "java");
}

// A missing component, an empty entry array and a host without a platform key end in the same
// message. The name check comes first, so a component with a slash or no text at all reports a bad
// name instead.
TEST_F(JavaRuntime, NoRuntimeForTheComponentOrTheHost) {
  site.publish_listing_text(
      R"({"linux": {"jre-legacy": [], "java-runtime-gamma": [{"manifest": {}}]}})");
  struct Case {
    std::string component;
    cv::mc::HostProfile host;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"java-runtime-delta", kLinux,
            "Mojang has no Java (java-runtime-delta) for this computer."},
           {"jre-legacy", kLinux, "Mojang has no Java (jre-legacy) for this computer."},
           {"java-runtime-gamma",
            {"linux", "", "arm64"},
            "Mojang has no Java (java-runtime-gamma) for this computer."},
           {"bad/name", kLinux, "\"bad/name\" can't be used as a name."},
           {"", kLinux, "\"\" can't be used as a name."},
       }) {
    cv::mc::DownloadList list;
    auto choice = cv::mc::prepare_java_runtime(version_needing(c.component, 17), c.host, "", list);
    ASSERT_FALSE(choice) << c.component;
    EXPECT_EQ(choice.error().message, c.message);
  }
}

TEST_F(JavaRuntime, BrokenListingOrManifest) {
  site.server().serve_file("/broken/manifest.json", "{ not json");
  // The listing carries the true digest of the broken text, so the digest check passes and the
  // failure comes from reading the JSON.
  auto broken = cv::sha1_hex(cv::as_bytes(std::string("{ not json")));
  // Most readers keep one of two equal keys without complaint; this text would then pass as an
  // empty file list.
  const std::string repeated_text = R"({"files": {}, "files": {}})";
  site.server().serve_file("/twice/manifest.json", repeated_text);
  auto twice = cv::sha1_hex(cv::as_bytes(repeated_text));
  struct Case {
    std::string entry;
    std::string message;
  };
  const std::vector<Case> cases{
      {R"({"version": {}})", "The Java listing has no file list."},
      {R"({"manifest": {"sha1": ")" + broken +
           R"(", "url": "https://launchermeta.mojang.com/broken/manifest.json"}})",
       "The Java file list couldn't be read."},
      // A key given twice makes the file list malformed.
      {R"({"manifest": {"sha1": ")" + twice +
           R"(", "url": "https://launchermeta.mojang.com/twice/manifest.json"}})",
       "The Java file list couldn't be read."},
  };
  for (const auto& c : cases) {
    site.publish_listing_text(R"({"linux": {"java-runtime-gamma": [)" + c.entry + "]}}");
    cv::mc::DownloadList list;
    auto choice = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list);
    ASSERT_FALSE(choice);
    EXPECT_EQ(choice.error().message, c.message);
  }
}

// The listing is asked for on each call, but a manifest whose digest matches the one in the
// listing is reused from disk. Two calls thus give two listing requests and one manifest request.
TEST_F(JavaRuntime, AMatchingManifestOnDiskIsNotFetchedAgain) {
  const std::string manifest = site.manifest_path("java-runtime-gamma");
  cv::mc::DownloadList list;
  ASSERT_TRUE(cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list));
  ASSERT_TRUE(cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list));
  EXPECT_EQ(site.server().count(manifest), 1u);
  EXPECT_EQ(site.listing_requests(), 2u);

  // A changed copy is replaced.
  std::ofstream(runtime("manifests") / "java-runtime-gamma.json") << R"({"files": {}})";
  ASSERT_TRUE(cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list));
  EXPECT_EQ(site.server().count(manifest), 2u);
}

// With no digest in the listing there is nothing to compare the copy on disk with, so two calls
// mean two fetches.
TEST_F(JavaRuntime, AManifestWithoutDigestIsFetchedEveryTime) {
  site.publish_runtime("java-runtime-gamma", cv::test::script_runtime(), {.manifest_sha1 = false});
  const std::string manifest = site.manifest_path("java-runtime-gamma");
  for (int i = 0; i < 2; ++i) {
    cv::mc::DownloadList list;
    ASSERT_TRUE(cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list));
    EXPECT_EQ(list.size(), 3u);
  }
  EXPECT_EQ(site.server().count(manifest), 2u);
}

// The bad name belongs to a folder and has a harmless file beside it, so the empty list shows that
// one bad name keeps the whole runtime out. In "bin/../../x" the first step up cancels bin and the
// second leaves the runtime folder, which a test of the beginning alone would miss.
TEST_F(JavaRuntime, AnUnsafeNameFailsBeforeAnythingIsQueued) {
  for (const std::string name : {"../escape", "/etc/evil", "bin/../../x", "C:evil", "..\\up"}) {
    site.publish_runtime("java-runtime-gamma", {{.path = "aaa", .content = "first"},
                                                {.path = name, .type = "directory"}});
    cv::mc::DownloadList list;
    auto choice = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list);
    ASSERT_FALSE(choice) << name;
    EXPECT_EQ(choice.error().message, "Refused an unsafe path in the game files: " + name);
    EXPECT_TRUE(list.empty());
  }
  EXPECT_FALSE(fs::exists(env.data() / "CorvaneLauncher" / "escape"));
}

// Walks one cache through its cases in order: the first call fills it, an unusable answer must not
// overwrite it, a server error falls back to it, and once it is deleted the server's error reaches
// the caller.
TEST_F(JavaRuntime, TheCachedListingStandsInOfflineAndAgainstAnUnusableOne) {
  cv::mc::DownloadList list;
  ASSERT_TRUE(cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list));
  auto cache = env.data() / "CorvaneLauncher" / "cache" / "java-runtimes.json";
  auto cached = cv::read_json_file(cache);
  ASSERT_TRUE(cached);

  // JSON, but nothing for this host: the cached copy stays and serves.
  site.publish_listing_text(R"({"windows-x64": {}})");
  ASSERT_TRUE(cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list));
  EXPECT_EQ(cv::read_json_file(cache), cached);

  // The listing is read as fetched: of a key given twice the later value stands.
  site.publish_listing_text(R"({"linux": {}, )" + cached->dump().substr(1));
  auto repeated = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list);
  ASSERT_TRUE(repeated) << repeated.error().message;
  EXPECT_EQ(cv::read_json_file(cache), cached);

  site.fail_listing(500);
  auto offline = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list);
  ASSERT_TRUE(offline) << offline.error().message;

  fs::remove(cache);
  auto none = cv::mc::prepare_java_runtime(version_needing("java-runtime-gamma", 17), kLinux, "", list);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "launchermeta.mojang.com answered 500 Internal Server Error");
}

// A run bit is added for each class that may already read: 0600 becomes 0700 and 0644 becomes
// 0755. A missing file in the list does not turn the result into a failure.
TEST(RunBits, AddedWhereReadableAndMissingFilesSkipped) {
  cv::test::TempEnv env;
  fs::path owner_only = env.root() / "a";
  fs::path shared = env.root() / "b";
  std::ofstream(owner_only) << "x";
  std::ofstream(shared) << "x";
  fs::permissions(owner_only, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  ASSERT_TRUE(cv::mc::set_run_bits({owner_only, shared, env.root() / "missing"}));
  EXPECT_EQ(fs::status(owner_only).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace
