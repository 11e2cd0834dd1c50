// Whole installs against the loopback mirror of the game's servers.
#include "mc/game_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <tuple>

#include "fakes/game_mirror.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/libraries.hpp"
#include "mc/version_files.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/files.hpp"
#include "support/progress.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::test::read_file;
using cv::json;
using Event = std::tuple<std::string, std::uint64_t, std::uint64_t>;

const cv::mc::HostProfile kLinux{"linux", "6.1.0", "x86_64"};

// The events of a check that downloads n files.
std::vector<Event> expected_events(std::uint64_t n) {
  // For n = 40 the steps are 0, 16, 32 and 40, so a multiple of 16 is reported while downloads are
  // still outstanding.
  std::vector<Event> out{{"Checking game files", 0, 0}, {"Downloading game files", 0, n}};
  for (std::uint64_t done = 16; done < n; done += 16)
    out.emplace_back("Downloading game files", done, n);
  // The closing event is added here and not in the loop, so a total that is itself a multiple of
  // 16 is reported once: for n = 16 the loop adds nothing and this line adds 16 of 16. With n = 0
  // just the two opening events remain.
  if (n > 0) out.emplace_back("Downloading game files", n, n);
  return out;
}

// Gives each test its own data folder and a mirror standing in for the game's hosts. A test
// publishes a version first, then calls check, then compares the recorded progress and the
// mirror's request counts with the files on disk.
class GameFilesCheck : public ::testing::Test {
 protected:
  // The members are already constructed when this runs, so the paths are reset with the temporary
  // environment in place and the mirror exists before its routes are set.
  void SetUp() override {
    cv::reset_paths_for_tests();
    // Retries after a failed request go ahead without waiting, which keeps the tests with failing
    // hosts quick.
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
    mirror.route();
  }
  // Runs before the members are destroyed, so the routes are gone before the mirror they lead to.
  void TearDown() override {
    cv::net::set_retry_sleep(nullptr);
    cv::net::clear_routes();
  }

  fs::path data() const { return env.data() / "CorvaneLauncher"; }
  // Checks that every event carries the instance id that check passes. Tests that run a second
  // check call this in between to drop the events of the first, otherwise the exact comparison
  // afterwards would see both runs.
  std::vector<Event> take_events() {
    std::vector<Event> events;
    for (const auto& p : progress.take()) {
      EXPECT_EQ(p["id"], "inst");
      events.emplace_back(p["stage"], p["done"], p["total"]);
    }
    // The order of the events is kept, and the comparisons rely on it.
    return events;
  }
  // Requests for files (not documents) on the library, asset and data hosts.
  std::size_t file_requests() {
    // Every request to the content server counts. On the runtime server the listing and the
    // manifests are left out, because they are documents that say what to fetch and are not part
    // of the download total. The count covers the whole test, so a later check is measured by
    // comparing it with an earlier count.
    std::size_t n = mirror.content.server().requests().size();
    for (const auto& r : mirror.runtime.server().requests())
      if (r.path != cv::test::kListingPath && r.path.find("/manifest.json") == std::string::npos)
        ++n;
    return n;
  }
  cv::Result<cv::mc::GameFiles> check(const std::string& version,
                                      const cv::Settings& settings = {}) {
    // The host is fixed to kLinux, so the choice of libraries and natives does not depend on the
    // machine that runs the tests.
    return cv::mc::check_game_files("inst", version, kLinux, settings);
  }
  // Keeps the published document, from which a test can work out the expected library list by
  // itself.
  void publish_modern() {
    modern = mirror.publish_version(cv::test::fixture("versions/1.20.1.json"),
                                    cv::test::fixture("assets/1.12.trimmed.json"));
  }
  // An old version with a pre-1.6 index whose objects go to the instance's "resources".
  void publish_legacy() {
    // The objects are the same trimmed list that publish_modern uses. What differs is the index id
    // and the map_to_resources flag, which together lead to the old layout.
    legacy = mirror.publish_version(
        cv::test::fixture("versions/1.12.2.json"), cv::test::fixture("assets/1.12.trimmed.json"),
        {.asset_index_id = "pre-1.6", .asset_flags = {.map_to_resources = true}});
  }

  // Declared first, so it is constructed before the mirror and the recorder and destroyed after
  // them.
  cv::test::TempEnv env;
  cv::test::GameMirror mirror;
  // Both stay null until the matching publish call, so a test that decodes one must publish it
  // first.
  json modern, legacy;
  cv::test::ProgressRecorder progress;
};

// The full path from an empty data folder: every field of the answer is checked, then the files
// that the classpath names.
TEST_F(GameFilesCheck, AModernVersionInstallsWhole) {
  publish_modern();
  auto files = check("1.20.1");
  ASSERT_TRUE(files) << files.error().message;

  // The announced total must equal the number of file requests the mirror saw, which ties the
  // progress display to real downloads: a file fetched but not announced, or announced but not
  // fetched, breaks the equality.
  EXPECT_EQ(take_events(), expected_events(file_requests()));
  EXPECT_EQ(files->version, "1.20.1");
  EXPECT_EQ(files->java, data() / "runtime" / "java-runtime-gamma" / "bin" / "java");
  EXPECT_EQ(files->java_major, 17u);
  // The run bit has to be set after the download, since a file fetched over HTTP carries no mode.
  EXPECT_EQ(::access(files->java.c_str(), X_OK), 0);
  // Starts the installed java for real. The quotes keep a path with spaces in one piece, and the
  // output is discarded because the exit status alone matters.
  EXPECT_EQ(std::system(("'" + files->java.string() + "' -version >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(files->asset_index, "5");
  EXPECT_EQ(files->assets_dir, data() / "assets");
  EXPECT_EQ(files->natives_dir, data() / "instances" / "inst" / "natives");
  // An assertion and not an expectation, because the next line dereferences the value.
  ASSERT_TRUE(files->logging_arg);
  EXPECT_EQ(*files->logging_arg,
            "-Dlog4j.configurationFile=" +
                (data() / "assets" / "log_configs" / "client-1.12.xml").string());
  EXPECT_EQ(files->document.main_class, "net.minecraft.client.main.Main");
  // A modern document has both argument lists; the legacy test checks the reverse.
  EXPECT_TRUE(files->document.jvm_arguments && files->document.game_arguments);

  // The libraries for this host in document order, the client jar last; all on disk.
  auto libraries = cv::mc::library_downloads(cv::mc::decode_version_document(modern), kLinux);
  ASSERT_TRUE(libraries);
  // The expected list comes from the same library functions, so this comparison proves order and
  // completeness. The choice of natives for the host is checked separately below, by file name.
  auto classpath = cv::mc::library_classpath(*libraries);
  classpath.push_back(data() / "versions" / "1.20.1" / "1.20.1.jar");
  EXPECT_EQ(files->classpath, classpath);
  // All paths go into one string, so each search below covers the whole classpath at once.
  std::string joined;
  for (const auto& path : files->classpath) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    joined += path.string() + ":";
  }
  EXPECT_NE(joined.find("natives-linux"), std::string::npos);
  EXPECT_EQ(joined.find("natives-windows"), std::string::npos);
  EXPECT_EQ(joined.find("natives-macos"), std::string::npos);
  std::string relative = "com/mojang/logging/1.1.1/logging-1.1.1.jar";
  // Compares the bytes as well, since a regular file in the right place could still hold the wrong
  // content.
  EXPECT_EQ(read_file(data() / "libraries" / relative), mirror.library_content(relative));
}

// Covers what old versions need beyond the jars: archives unpacked into the natives folder and
// assets laid out under their readable names.
TEST_F(GameFilesCheck, ALegacyVersionGetsNativesAndResourceCopies) {
  publish_legacy();
  auto files = check("1.12.2");
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(take_events(), expected_events(file_requests()));
  EXPECT_EQ(files->java, data() / "runtime" / "jre-legacy" / "bin" / "java");
  EXPECT_EQ(files->java_major, 8u);
  EXPECT_TRUE(files->document.legacy_arguments);
  // The old single argument string excludes both of the newer lists.
  EXPECT_FALSE(files->document.jvm_arguments || files->document.game_arguments);
  EXPECT_EQ(files->classpath.back(), data() / "versions" / "1.12.2" / "1.12.2.jar");

  // Natives unpacked without their META-INF; no natives archive on the classpath.
  std::set<std::string> natives;
  // Walks subfolders too and stores relative names, so a META-INF folder at any depth would show
  // up in the search below.
  for (const auto& entry : fs::recursive_directory_iterator(files->natives_dir))
    natives.insert(fs::relative(entry.path(), files->natives_dir).string());
  EXPECT_TRUE(natives.contains("liblwjgl-platform-2.9.4-nightly-20150209-natives-linux.so"));
  EXPECT_TRUE(natives.contains("libjinput-platform-2.0.5-natives-linux.so"));
  for (const auto& name : natives) EXPECT_EQ(name.find("META-INF"), std::string::npos) << name;
  for (const auto& path : files->classpath)
    EXPECT_EQ(path.string().find("natives-"), std::string::npos);

  // The old index: copies by name in the game directory; one download per hash.
  EXPECT_EQ(files->asset_index, "pre-1.6");
  EXPECT_EQ(files->assets_dir, data() / "instances" / "inst" / "minecraft" / "resources");
  auto icon = files->assets_dir / "icons" / "icon_16x16.png";
  auto same = files->assets_dir / "minecraft" / "icons" / "icon_16x16.png";
  ASSERT_TRUE(fs::is_regular_file(icon));
  // Two names in the index share one hash. Both must exist with equal content, although the object
  // is fetched once.
  EXPECT_EQ(read_file(icon), read_file(same));
  auto index = cv::read_json_file(data() / "assets" / "indexes" / "pre-1.6.json");
  ASSERT_TRUE(index);
  std::string hash = (*index)["objects"]["icons/icon_16x16.png"]["hash"];
  // An object is requested under the first two characters of its hash and then the full hash, so a
  // hash starting with "ab" is asked for as /ab/ab... on the content server.
  EXPECT_EQ(mirror.content.server().count("/" + hash.substr(0, 2) + "/" + hash), 1u);
}

// A complete install must be recognised from the disk alone, with the same answer as the run that
// built it.
TEST_F(GameFilesCheck, ASecondCheckDownloadsNothingAndAnswersTheSame) {
  publish_legacy();
  auto first = check("1.12.2");
  ASSERT_TRUE(first) << first.error().message;
  take_events();
  // Taken after the first check, because the mirror's count keeps growing over the test.
  std::size_t before = file_requests();

  auto second = check("1.12.2");
  ASSERT_TRUE(second) << second.error().message;
  // With nothing to fetch, the download stage is still announced once, as 0 of 0.
  EXPECT_EQ(take_events(), expected_events(0));
  EXPECT_EQ(file_requests(), before);
  EXPECT_EQ(second->classpath, first->classpath);
  EXPECT_EQ(second->java, first->java);
  EXPECT_EQ(second->assets_dir, first->assets_dir);
  EXPECT_EQ(second->logging_arg, first->logging_arg);
  EXPECT_EQ(second->document, first->document);
}

// Three libraries are damaged in different ways: one is gone, one is cut to 10 bytes and one keeps
// its size with other content.
TEST_F(GameFilesCheck, MissingOrWrongSizedFilesAreFetchedAgainOthersStay) {
  publish_legacy();
  ASSERT_TRUE(check("1.12.2"));
  take_events();
  auto libs = data() / "libraries";
  std::string deleted = "com/google/guava/guava/21.0/guava-21.0.jar";
  std::string truncated = "com/mojang/authlib/1.5.25/authlib-1.5.25.jar";
  std::string same_size = "com/google/code/gson/gson/2.8.0/gson-2.8.0.jar";
  fs::remove(libs / deleted);
  fs::resize_file(libs / truncated, 10);
  // Built to the exact length of the real library, so the size gives no hint that the content has
  // changed.
  std::string garbage(mirror.library_content(same_size).size(), 'g');
  std::ofstream(libs / same_size, std::ios::binary | std::ios::trunc) << garbage;

  auto files = check("1.12.2");
  ASSERT_TRUE(files) << files.error().message;
  // Two of the three damaged files are fetched; the one with the right size is not among them.
  EXPECT_EQ(take_events(), expected_events(2));
  EXPECT_EQ(read_file(libs / deleted), mirror.library_content(deleted));
  EXPECT_EQ(read_file(libs / truncated), mirror.library_content(truncated));
  // Present files are judged by size alone.
  EXPECT_EQ(read_file(libs / same_size), garbage);
}

// A failure is reported only after the remaining downloads have ended, so a later attempt has
// little left to do.
TEST_F(GameFilesCheck, OneFailingDownloadLetsTheOthersFinish) {
  publish_legacy();
  std::string broken = "com/google/guava/guava/21.0/guava-21.0.jar";
  mirror.content.server().serve_status(cv::test::GameMirror::library_path(broken), 404);

  auto files = check("1.12.2");
  ASSERT_FALSE(files);
  // The message names the public address of the library, even though the mirror answered the
  // request.
  EXPECT_EQ(files.error().message, "Could not download https://libraries.minecraft.net/" + broken +
                                       " (HTTP 404 Not Found)");
  auto seen = take_events();
  ASSERT_FALSE(seen.empty());
  // The total is read from the last event, and the full sequence is then rebuilt from it. This
  // requires the progress to reach the total, so the failed file counts as finished too.
  auto total = std::get<2>(seen.back());
  EXPECT_EQ(seen, expected_events(total));
  // Every other file is in; natives are not unpacked in this run.
  auto libraries = cv::mc::library_downloads(cv::mc::decode_version_document(legacy), kLinux);
  ASSERT_TRUE(libraries);
  for (const auto& library : *libraries) {
    if (library.path == data() / "libraries" / broken) continue;
    EXPECT_TRUE(fs::is_regular_file(library.path)) << library.path;
  }
  EXPECT_TRUE(fs::is_regular_file(data() / "versions" / "1.12.2" / "1.12.2.jar"));
  // Unpacking and setting the run bit come after the downloads and are skipped when one fails,
  // which is why java is present below but cannot be run.
  EXPECT_FALSE(fs::exists(data() / "instances" / "inst" / "natives"));
  fs::path java = data() / "runtime" / "jre-legacy" / "bin" / "java";
  ASSERT_TRUE(fs::is_regular_file(java));
  EXPECT_NE(::access(java.c_str(), X_OK), 0);

  // Pressing Play again fetches only the missing file; the java that came in
  // the failed run gets its run bit now.
  mirror.content.add_library(broken, mirror.library_content(broken));
  auto repaired = check("1.12.2");
  ASSERT_TRUE(repaired) << repaired.error().message;
  EXPECT_EQ(take_events(), expected_events(1));
  EXPECT_EQ(::access(java.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_directory(repaired->natives_dir));
}

// The index on disk keeps its size, so it is not fetched again; an object it
// no longer names properly must not leave a check that says it is done.
TEST_F(GameFilesCheck, ADamagedAssetHashFailsTheCheck) {
  publish_legacy();
  ASSERT_TRUE(check("1.12.2"));
  fs::path file = data() / "assets" / "indexes" / "pre-1.6.json";
  std::string text = read_file(file);
  auto index = cv::read_json_file(file);
  ASSERT_TRUE(index);
  std::string hash = (*index)["objects"]["icons/icon_16x16.png"]["hash"];
  auto at = text.find(hash);
  ASSERT_NE(at, std::string::npos);
  // A hash is 40 hex digits, so offset 39 is its last one. An x is no hex digit, and swapping one
  // character for another leaves the file size as it was.
  text[at + 39] = 'x';
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  auto files = check("1.12.2");
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message,
            "The asset list couldn't be read: \"icons/icon_16x16.png\" has no proper hash.");
}

// The index is read as a state file: an object named twice makes it
// unreadable (the size on disk is unchanged, so it is not fetched again).
TEST_F(GameFilesCheck, AnAssetIndexThatNamesAnObjectTwiceIsUnreadable) {
  publish_legacy();
  ASSERT_TRUE(check("1.12.2"));
  fs::path file = data() / "assets" / "indexes" / "pre-1.6.json";
  std::string text = read_file(file);
  auto at = text.find("\"icons/icon_32x32.png\"");
  ASSERT_NE(at, std::string::npos);
  // The quoted name is 22 characters long, 20 plus two quotes, and so is its replacement, which
  // keeps the file size unchanged.
  text.replace(at, 22, "\"icons/icon_16x16.png\"");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  auto files = check("1.12.2");
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message, "The asset list couldn't be read.");
}

// The child profile is placed on disk while its parent is only published, so the check has to find
// the parent through the manifest and merge the two documents.
TEST_F(GameFilesCheck, AChildVersionTakesItsParentFromTheManifestAndLinksItsJar) {
  publish_modern();
  auto profile = mirror.install_profile(
      cv::test::fixture("loaders/fabric-loader-0.14.21-1.20.1.profile.json"), env.data());
  const std::string id = "fabric-loader-0.14.21-1.20.1";
  auto files = check(id);
  ASSERT_TRUE(files) << files.error().message;

  EXPECT_EQ(files->document.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // The profile names no asset list of its own: merged, it has its parent's.
  ASSERT_TRUE(files->document.asset_index);
  EXPECT_EQ(files->document.asset_index->id, "5");
  EXPECT_EQ(files->java_major, 17u);
  // The profile's libraries first, its own jar last: a hard link to the parent's.
  EXPECT_EQ(files->classpath.front(), data() / "libraries" /
                                          "net/fabricmc/tiny-mappings-parser/0.3.0+build.17/"
                                          "tiny-mappings-parser-0.3.0+build.17.jar");
  fs::path own = data() / "versions" / id / (id + ".jar");
  EXPECT_EQ(files->classpath.back(), own);
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(own.c_str(), &a), 0);
  ASSERT_EQ(::stat((data() / "versions" / "1.20.1" / "1.20.1.jar").c_str(), &b), 0);
  // Equal inode numbers within one data folder mean both names lead to the same file, so the jar
  // was linked and not copied.
  EXPECT_EQ(a.st_ino, b.st_ino);
  // One read of the manifest is enough to find the parent; the child needs none of its own.
  EXPECT_EQ(mirror.meta.manifest_requests(), 1u);
}

TEST_F(GameFilesCheck, TheCachedManifestStandsInWhenItsHostIsDown) {
  publish_modern();
  publish_legacy();
  ASSERT_TRUE(check("1.20.1"));  // reads the manifest and keeps a copy
  mirror.meta.fail_manifest(500);
  // This version was not part of the first check, so its entry can come only from the kept copy of
  // the manifest. The other hosts still answer, which lets the install finish.
  auto offline = check("1.12.2");
  ASSERT_TRUE(offline) << offline.error().message;

  // Both the kept manifest and the version's own folder go, so nothing local can describe the
  // version and the host's error reaches the caller.
  fs::remove(data() / "cache" / "version_manifest_v2.json");
  fs::remove_all(data() / "versions" / "1.12.2");
  auto none = check("1.12.2");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "piston-meta.mojang.com answered 500 Internal Server Error");
}

// The library has an empty url, so there is nowhere to download it from. The error names it by
// group, artifact and classifier without the version:
// net.minecraftforge:forge:1.20.1-47.4.23:client becomes net.minecraftforge:forge:client.
TEST_F(GameFilesCheck, AnInstallerMadeLibraryThatIsMissingIsReportedByKey) {
  publish_modern();
  json profile = {
      {"id", "forge-test"},
      {"inheritsFrom", "1.20.1"},
      {"libraries",
       {{{"name", "net.minecraftforge:forge:1.20.1-47.4.23:client"},
         {"downloads",
          {{"artifact",
            {{"path", "net/minecraftforge/forge/1.20.1-47.4.23/forge-1.20.1-47.4.23-client.jar"},
             {"url", ""}}}}}}}}};
  mirror.install_profile(profile, env.data());
  auto files = check("forge-test");
  ASSERT_FALSE(files);
  EXPECT_EQ(
      files.error().message,
      "A game file is missing (net.minecraftforge:forge:client). Press Play again to repair it.");
  // Everything the downloads could bring is in.
  EXPECT_TRUE(fs::is_regular_file(data() / "versions" / "1.20.1" / "1.20.1.jar"));
}

TEST_F(GameFilesCheck, ThePlayersJavaMeansNoRuntimeAtAll) {
  publish_modern();
  cv::Settings settings;
  settings.java_path = "/usr/bin/java";
  auto files = check("1.20.1", settings);
  ASSERT_TRUE(files) << files.error().message;
  // The configured path is returned as it stands, and the lines below prove that the runtime host
  // was not even asked for its listing.
  EXPECT_EQ(files->java, "/usr/bin/java");
  EXPECT_EQ(mirror.runtime.listing_requests(), 0u);
  EXPECT_FALSE(fs::exists(data() / "runtime"));
}

TEST_F(GameFilesCheck, FailuresBeforeTheDownloadsStopAtOnce) {
  publish_modern();
  // Listed, but its file holds no object: said so, not taken for a nameless jar.
  mirror.meta.add_version({.id = "1.0-list", .file = "[]"});
  struct Case {
    std::string version;
    std::string message;
  };
  // In order: a version the manifest does not list, an id that would climb out of the versions
  // folder, and a listed version whose document is an array.
  const std::vector<Case> cases{
      {"9.9.9", "Minecraft 9.9.9 isn't in Mojang's version list."},
      {"../1.20.1", "\"../1.20.1\" can't be used as a name."},
      {"1.0-list", "The file for Minecraft 1.0-list couldn't be read."},
  };
  for (const auto& c : cases) {
    auto files = check(c.version);
    ASSERT_FALSE(files) << c.version;
    EXPECT_EQ(files.error().message, c.message);
    // The download stage must not be announced, not even with a total of 0.
    EXPECT_EQ(take_events(), (std::vector<Event>{{"Checking game files", 0, 0}}));
  }
  // Covers all the cases together. Requests for version documents go to the meta host and are not
  // counted here.
  EXPECT_EQ(file_requests(), 0u);
}

// Fixes which entries of a download list remain, and that they keep their order.
TEST(PendingDownloads, FirstOfEachDestinationAndOnlyWhatIsMissing) {
  cv::test::TempEnv env;
  fs::path root = env.root();
  std::ofstream(root / "sized") << "12345";
  std::ofstream(root / "empty") << "";
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "sized", root / "link");
  // Entries a, b and i share a destination, so a wins. Entry j loses to h even though it states a
  // size. Entry c is dropped because its file already has the stated 5 bytes.
  cv::mc::DownloadList list{
      {.url = "a", .path = root / "new"},
      {.url = "b", .path = root / "new"},
      {.url = "c", .path = root / "sized", .size = 5},
      {.url = "d", .path = root / "sized2", .size = 5},
      {.url = "e", .path = root / "empty"},
      {.url = "f", .path = root / "folder"},
      {.url = "g", .path = root / "link", .size = 5},
      {.url = "h", .path = root / "other"},
      {.url = "i", .path = root / "new"},
      {.url = "j", .path = root / "other", .size = 9},
  };
  // Holds 3 bytes where entry d states 5, so d stays. Writing it after the list is built makes no
  // difference, as the disk is looked at inside pending_downloads.
  std::ofstream(root / "sized2") << "123";
  std::vector<std::string> urls;
  for (const auto& item : cv::mc::pending_downloads(list)) urls.push_back(item.url);
  // Without a stated size an empty file still counts as missing (e), and so does a folder (f). The
  // link (g) is fetched although it leads to a file of the right size.
  EXPECT_EQ(urls, (std::vector<std::string>{"a", "d", "e", "f", "g", "h"}));
}

}  // namespace
