// Installing each loader from nothing against the loopback game mirror and
// loader sites; the installer is the FakeInstaller program run by the served
// Java runtime.
#include "mc/install_version.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "fakes/game_mirror.hpp"
#include "fakes/zip_maker.hpp"
#include "fakes/loader_sites.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/instance_store.hpp"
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
using cv::test::InstallerMode;
using cv::test::InstallerSpec;
using cv::test::LoaderSites;

// A line counts once its '\n' arrives, so text after the last newline is dropped: "a\nb" gives
// just "a", and empty text gives no lines. std::exchange hands over the finished line and leaves
// an empty one for the next.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') lines.push_back(std::exchange(line, {}));
    else line += c;
  }
  return lines;
}

// Tests save an instance with make(), pass it to install_version and then compare three kinds of
// trace: the record and files on disk, the request counts of the loopback servers, and the stages
// the progress recorder saw. Request counts and stages add up over a whole test, so a test with
// several installs compares against a running total or takes a baseline first.
class LoaderInstall : public ::testing::Test {
 protected:
  // The routes have to stand before a test installs anything, since they send the real host names
  // to the loopback servers. The empty retry sleep lets downloads that are meant to fail run
  // through their retries without waiting.
  void SetUp() override {
    cv::reset_paths_for_tests();
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
    mirror.route();
    sites.route();
    mirror.publish_version(cv::test::fixture("versions/1.20.1.json"), cv::test::fixture("assets/1.12.trimmed.json"));
  }
  // The retry sleep and the routes are global to the process. Left in place, they would carry over
  // into the next test and point at servers that die with this fixture.
  void TearDown() override {
    cv::net::set_retry_sleep(nullptr);
    cv::net::clear_routes();
  }

  fs::path data() const { return env.data() / "CorvaneLauncher"; }

  // Saves the record and also returns it, because install_version works on the caller's copy as
  // well as the stored one: after a vanilla install both hold the profile "1.20.1". The save is
  // checked with EXPECT, so a failed save is reported but the test goes on.
  cv::mc::Instance make(const std::string& id, const std::string& loader,
                    const std::string& loader_version, const std::string& version = "1.20.1") {
    cv::mc::Instance instance{.id = id, .name = id, .version = version, .loader = loader,
                          .loader_version = loader_version};
    EXPECT_TRUE(cv::mc::save_instance(instance));
    return instance;
  }
  // Reads the record back from disk, so it proves what was saved and not what the test's own copy
  // holds. An unreadable record gives a marker text, which keeps it apart from "", the value of an
  // instance whose install has not succeeded.
  std::string stored_profile(const std::string& id) {
    auto record = cv::mc::load_instance(id);
    return record ? record->profile : "<unreadable>";
  }
  // The stages of the installer's own steps, in order.
  std::vector<std::string> installer_stages() {
    // The match is on the lowercase word, which "Downloading the installer" and "Running the Forge
    // installer" both contain. Stages of the plain game's download are left out this way.
    std::vector<std::string> out;
    for (const auto& p : progress.all()) {
      std::string stage = p["stage"];
      if (stage.find("installer") != std::string::npos) out.push_back(stage);
    }
    return out;
  }
  // The installer program appends one line for each run, so the size of this list is the number of
  // runs so far in the test.
  std::vector<std::string> installer_runs() {
    return lines_of(read_file(data() / "installer-runs.txt"));
  }
  // For example, forge with 1.20.1-47.4.23 gives forge-1.20.1-47.4.23-installer.jar. Tests use
  // this path both to look for the cached jar and to damage or remove it.
  fs::path cached_installer(const std::string& loader, const std::string& version) {
    return data() / "cache" / "installers" / (loader + "-" + version + "-installer.jar");
  }

  // Declared first, so the temporary environment is built before the servers and the recorder and
  // destroyed after them.
  cv::test::TempEnv env;
  cv::test::GameMirror mirror;
  LoaderSites sites;
  cv::test::ProgressRecorder progress;
};

TEST_F(LoaderInstall, VanillaLaunchesItsOwnVersion) {
  auto instance = make("plain", "vanilla", "");
  auto files = cv::mc::install_version(instance, {});
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(files->version, "1.20.1");
  EXPECT_EQ(instance.profile, "1.20.1");
  EXPECT_EQ(stored_profile("plain"), "1.20.1");
  // Vanilla needs no loader version, and the empty one given here is not refused because no loader
  // site is asked at all.
  EXPECT_TRUE(sites.server().requests().empty());
}

TEST_F(LoaderInstall, FabricAndQuiltProfilesAreFetchedOnceAndTheirLibrariesServed) {
  struct Case {
    std::string loader;
    bool quilt;
    std::string loader_version;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"fabric", false, "0.16.9", "fabric-loader-0.16.9-1.20.1"},
      {"quilt", true, "0.27.1", "quilt-loader-0.27.1-1.20.1"},
  };
  for (const auto& c : cases) {
    // No "id" in the answer: the launcher's own id names it.
    sites.serve_profile(c.quilt, "1.20.1", c.loader_version, "");
    // The profile was served with an empty id, so the expected name is put together from loader,
    // loader version and game version: fabric, 0.16.9 and 1.20.1 give fabric-loader-0.16.9-1.20.1.
    auto instance = make(c.loader + "-inst", c.loader, c.loader_version);
    auto files = cv::mc::install_version(instance, {});
    ASSERT_TRUE(files) << c.loader << ": " << files.error().message;
    EXPECT_EQ(files->version, c.id);
    EXPECT_EQ(stored_profile(instance.id), c.id);
    EXPECT_TRUE(fs::is_regular_file(cv::mc::version_json_path(c.id)));
    const std::string profile = LoaderSites::profile_path(c.quilt, "1.20.1", c.loader_version);
    EXPECT_EQ(sites.server().count(profile), 1u);
    // The profile's own library must have reached the classpath and also the disk. For Fabric the
    // file looked for is fabric-loader-0.16.9.jar; a classpath entry without a file behind it
    // leaves the flag false.
    bool loader_jar_on_classpath = false;
    for (const auto& path : files->classpath)
      if (path.filename() == c.loader + "-loader-" + c.loader_version + ".jar")
        loader_jar_on_classpath = fs::is_regular_file(path);
    EXPECT_TRUE(loader_jar_on_classpath) << c.loader;

    // The first round stored the profile under the launcher's own id, so this round finds it there
    // and the request count stays at 1.
    auto again = cv::mc::install_version(instance, {});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(sites.server().count(profile), 1u);
  }
}

TEST_F(LoaderInstall, AProfileAnswerThatIsNoObjectIsRefusedAndNotStored) {
  // The answer is valid JSON, so parsing alone would let it through; it is the array in place of
  // an object that is refused. The error names the launcher's own id, as the answer has none to
  // offer.
  sites.server().serve_json(LoaderSites::profile_path(false, "1.20.1", "0.16.8"),
                            R"(["not", "a profile"])");
  auto instance = make("listed", "fabric", "0.16.8");
  auto files = cv::mc::install_version(instance, {});
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message,
            "The file for Minecraft fabric-loader-0.16.8-1.20.1 couldn't be read.");
  EXPECT_FALSE(fs::exists(cv::mc::version_json_path("fabric-loader-0.16.8-1.20.1")));
  EXPECT_EQ(stored_profile("listed"), "");
}

TEST_F(LoaderInstall, AFabricProfileWithItsOwnIdIsStoredUnderItAndAskedForEachTime) {
  sites.serve_profile(false, "1.20.1", "0.16.9", "custom-fabric");
  auto instance = make("own-id", "fabric", "0.16.9");
  // The lookup goes by the launcher's own id, fabric-loader-0.16.9-1.20.1, but the profile is
  // stored as custom-fabric. The lookup therefore misses on each round, and the request count
  // equals the round number.
  for (int round = 1; round <= 2; ++round) {
    auto files = cv::mc::install_version(instance, {});
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(files->version, "custom-fabric");
    EXPECT_EQ(stored_profile("own-id"), "custom-fabric");
    EXPECT_EQ(sites.server().count(LoaderSites::profile_path(false, "1.20.1", "0.16.9")),
              static_cast<std::size_t>(round));
  }
  EXPECT_FALSE(fs::exists(cv::mc::version_json_path("fabric-loader-0.16.9-1.20.1")));
}

// A profile is read as fetch_json reads any answer: a key given twice is no
// fault, the later value stands, and the profile is stored without the repeat.
TEST_F(LoaderInstall, AProfileThatRepeatsAKeyIsTakenWithTheLaterValue) {
  json profile = sites.serve_profile(false, "1.20.1", "0.16.9", "later-fabric");
  std::string text = profile.dump();
  // Position 1 is just after the opening brace, so the repeated keys come before the real ones and
  // the real ones are the later values. The text ends in a comma because the profile's own first
  // key follows directly.
  text.insert(1, R"("id": "first-fabric", "type": "snapshot", )");
  sites.server().serve_json(LoaderSites::profile_path(false, "1.20.1", "0.16.9"), text);
  auto instance = make("twice", "fabric", "0.16.9");
  auto files = cv::mc::install_version(instance, {});
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(files->version, "later-fabric");
  auto stored = cv::read_json_file(cv::mc::version_json_path("later-fabric"));
  ASSERT_TRUE(stored);
  // The profile returned by serve_profile is the one without the extra keys, so equality shows
  // that neither "first-fabric" nor "snapshot" survived in the stored file.
  EXPECT_EQ(*stored, profile);
  EXPECT_FALSE(fs::exists(cv::mc::version_json_path("first-fabric")));
}

TEST_F(LoaderInstall, ForgeRunsItsInstallerOnceAndAgainWhenItsLibraryIsGone) {
  InstallerSpec spec{.loader = "forge", .loader_version = "1.20.1-47.4.23",
                     .version_id = "1.20.1-forge-47.4.23"};
  const std::string jar_path = sites.serve_installer(spec);
  auto instance = make("forged", "forge", spec.loader_version);

  auto files = cv::mc::install_version(instance, {});
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(files->version, spec.version_id);
  EXPECT_EQ(stored_profile("forged"), spec.version_id);
  // The comparison is on the whole list, so a second download or run within one install would fail
  // here too.
  EXPECT_EQ(installer_stages(),
            (std::vector<std::string>{"Downloading the installer", "Running the Forge installer"}));
  // The data folder had no such file, so one with an empty profile map is put there. A file that
  // already exists is left alone, which RefusalsAndAnExistingLauncherProfileFile checks.
  EXPECT_EQ(read_file(data() / "launcher_profiles.json"), R"({"profiles":{}})");
  const fs::path installer = cached_installer("forge", spec.loader_version);
  // Exactly these arguments, in the data folder, headless.
  EXPECT_EQ(installer_runs(), (std::vector<std::string>{"--installClient " + data().string() +
                                                        " | " + data().string() + " | true"}));
  const fs::path library = data() / "libraries" / LoaderSites::installer_library(spec);
  EXPECT_TRUE(fs::is_regular_file(library));
  EXPECT_EQ(sites.server().count(jar_path), 1u);

  // Complete: neither downloaded nor run again, even without the cached installer.
  fs::remove(installer);
  ASSERT_TRUE(cv::mc::install_version(instance, {}));
  EXPECT_EQ(sites.server().count(jar_path), 1u);
  EXPECT_EQ(installer_runs().size(), 1u);

  // A library only the installer makes is missing: it runs again.
  fs::remove(library);
  // The version file is still in place here, so the missing library is what makes the install
  // incomplete. A check that looked just for the version file would skip the installer and leave
  // the game without that library.
  auto repaired = cv::mc::install_version(instance, {});
  ASSERT_TRUE(repaired) << repaired.error().message;
  EXPECT_EQ(installer_runs().size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(library));
}

TEST_F(LoaderInstall, NeoForgePicksTheArtifactByLoaderVersion) {
  // A loader version that starts with the game version, as in 1.20.1-47.1.84, is published under
  // the artifact "forge"; a plain one such as 21.1.77 is under the newer artifact. Serving each
  // spec at its own path and counting one request there shows that the right one was chosen.
  const std::vector<InstallerSpec> cases = {
      {.loader = "neoforge", .loader_version = "1.20.1-47.1.84",
       .version_id = "1.20.1-neoforge-47.1.84"},
      {.loader = "neoforge", .loader_version = "21.1.77", .version_id = "neoforge-21.1.77"},
  };
  for (const auto& spec : cases) {
    const std::string jar_path = sites.serve_installer(spec);
    auto instance = make("neo-" + spec.loader_version, "neoforge", spec.loader_version);
    auto files = cv::mc::install_version(instance, {});
    ASSERT_TRUE(files) << spec.loader_version << ": " << files.error().message;
    EXPECT_EQ(files->version, spec.version_id);
    EXPECT_EQ(sites.server().count(jar_path), 1u);
  }
  EXPECT_EQ(LoaderSites::installer_path("neoforge", "1.20.1-47.1.84"),
            "/releases/net/neoforged/forge/1.20.1-47.1.84/forge-1.20.1-47.1.84-installer.jar");
  // Both cases report to the same recorder, so the last entry belongs to the second install.
  EXPECT_EQ(installer_stages().back(), "Running the NeoForge installer");
}

TEST_F(LoaderInstall, InstallerFailuresQuoteTheLastFourLines) {
  struct Case {
    InstallerSpec spec;
    std::string message;
  };
  // The quoted output is joined with " / ". The first case prints more than four lines and keeps
  // steps 3 to 6; the other two have three lines and keep them all. The second ends with "Done"
  // and is still a failure, so the installer's own word does not decide success. In the third, a
  // long line is cut at kExcerptLineCharacters and closed with an ellipsis, written as its three
  // UTF-8 bytes.
  const std::vector<Case> cases = {
      {{.loader = "forge", .loader_version = "1.20.1-47.0.1", .version_id = "forge-fail",
        .mode = InstallerMode::fail},
       "The Forge installer stopped: step 3 / step 4 / step 5 / step 6"},
      {{.loader = "neoforge", .loader_version = "21.1.2", .version_id = "neo-nowrite",
        .mode = InstallerMode::nowrite},
       "The NeoForge installer stopped: Extracting the installer / Installing neo-nowrite / Done"},
      {{.loader = "forge", .loader_version = "1.20.1-47.0.2", .version_id = "forge-rant",
        .mode = InstallerMode::rant},
       "The Forge installer stopped: Extracting the installer / step 1 / " +
           std::string(cv::kExcerptLineCharacters, 'x') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    sites.serve_installer(c.spec);
    auto instance = make("failing-" + c.spec.version_id, c.spec.loader, c.spec.loader_version);
    auto files = cv::mc::install_version(instance, {});
    ASSERT_FALSE(files) << c.spec.loader;
    EXPECT_EQ(files.error().message, c.message);
    // The profile is recorded on success alone, so a failed installer leaves the instance as
    // make() saved it.
    EXPECT_EQ(stored_profile(instance.id), "");
    // The installer stays cached for the next attempt.
    EXPECT_GT(fs::file_size(cached_installer(c.spec.loader, c.spec.loader_version)), 0u);
  }
}

TEST_F(LoaderInstall, InstallersAreCheckedAgainstTheMavensChecksum) {
  InstallerSpec bad{.loader = "forge", .loader_version = "1.20.1-47.9.9", .version_id = "bad",
                    .bad_sha1 = true};
  sites.serve_installer(bad);
  auto instance = make("checked", "forge", bad.loader_version);
  auto refused = cv::mc::install_version(instance, {});
  ASSERT_FALSE(refused);
  // The message carries the public address even though the request went to the loopback server,
  // because routing changes where a connection goes and not the address that is reported.
  EXPECT_EQ(refused.error().message,
            "Could not download https://maven.minecraftforge.net" +
                LoaderSites::installer_path("forge", bad.loader_version) + " (checksum mismatch)");
  // A jar that fails its checksum must not stay in the cache, where a later install could pick it
  // up, and it must not be run.
  EXPECT_FALSE(fs::exists(cached_installer("forge", bad.loader_version)));
  EXPECT_FALSE(fs::exists(data() / "installer-runs.txt"));

  // A cached installer that no longer matches, or is empty, is fetched again.
  InstallerSpec good{.loader = "forge", .loader_version = "1.20.1-47.4.0",
                     .version_id = "1.20.1-forge-47.4.0"};
  const std::string jar_path = sites.serve_installer(good);
  for (const std::string damaged : {"not the installer", ""}) {
    // An output stream does not create folders, so the cache folder has to exist before the
    // damaged jar is written.
    fs::create_directories(cached_installer("forge", good.loader_version).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the install reads it. Writing "" still creates the file, which gives the zero-byte
    // case.
    std::ofstream(cached_installer("forge", good.loader_version)) << damaged;
    // Without this the second round would find the install complete from the first and never look
    // at the damaged jar.
    fs::remove_all(data() / "versions" / good.version_id);
    auto fixed = make("refetched", "forge", good.loader_version);
    auto files = cv::mc::install_version(fixed, {});
    ASSERT_TRUE(files) << files.error().message;
  }
  // One download for each damaged jar. A lower count would mean that one of them had been accepted
  // from the cache.
  EXPECT_EQ(sites.server().count(jar_path), 2u);
}

TEST_F(LoaderInstall, ACachedInstallerServesWhenTheMavenCantBeAsked) {
  InstallerSpec spec{.loader = "forge", .loader_version = "1.20.1-47.4.5",
                     .version_id = "1.20.1-forge-47.4.5"};
  const std::string jar_path = sites.serve_installer(spec);
  const fs::path installer = cached_installer("forge", spec.loader_version);
  auto instance = make("offline", "forge", spec.loader_version);

  struct Case {
    const char* what;
    std::function<void()> cut_off;
  };
  // The checksum is out of reach in two ways: the whole host can't be contacted, or the host
  // answers but refuses the .sha1 file. In the second case the jar itself could still be
  // downloaded, which makes it the stricter test of the rule against unchecked downloads.
  const Case cases[] = {
      {"maven unreachable", [] { cv::net::set_route(cv::test::kForgeMavenHost, 1); }},
      {"checksum refused", [&] { sites.server().serve_status(jar_path + ".sha1", 404); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Routing and serving again undoes what the previous case cut off. The jar and the version
    // folder are then removed, so the install below has to download and run the installer and
    // leaves a fresh jar in the cache.
    sites.route();
    sites.serve_installer(spec);
    fs::remove(installer);
    fs::remove_all(data() / "versions" / spec.version_id);
    ASSERT_TRUE(cv::mc::install_version(instance, {}));
    // The server's counts and the run file carry over from case to case, so each case measures
    // from its own starting point.
    const std::size_t downloads = sites.server().count(jar_path);
    const std::size_t runs = installer_runs().size();

    c.cut_off();
    // The installer must run again: its version file is gone.
    fs::remove_all(data() / "versions" / spec.version_id);
    // Empties the recorder, so the stages compared below come from the next install alone. The
    // missing "Downloading the installer" stage is the proof that the cached jar was used.
    progress.take();
    auto files = cv::mc::install_version(instance, {});
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(files->version, spec.version_id);
    EXPECT_EQ(installer_runs().size(), runs + 1);
    EXPECT_EQ(installer_stages(), std::vector<std::string>{"Running the Forge installer"});

    // Nothing cached: nothing is downloaded unchecked.
    fs::remove(installer);
    fs::remove_all(data() / "versions" / spec.version_id);
    auto refused = cv::mc::install_version(instance, {});
    ASSERT_FALSE(refused);
    // Just the start of the message is compared, because the reason in brackets differs between an
    // unreachable host and a 404. The .sha1 address shows that the checksum is asked for before
    // the jar.
    EXPECT_TRUE(refused.error().message.starts_with(
        "Could not download https://maven.minecraftforge.net" + jar_path + ".sha1 ("))
        << refused.error().message;
    EXPECT_FALSE(fs::exists(installer));
    EXPECT_EQ(installer_runs().size(), runs + 1);
    EXPECT_EQ(sites.server().count(jar_path), downloads);
  }
}

TEST_F(LoaderInstall, RefusalsAndAnExistingLauncherProfileFile) {
  // The file has to be there before the first install. Its text is deliberately not JSON, so any
  // attempt to rewrite it would show.
  fs::create_directories(data());
  std::ofstream(data() / "launcher_profiles.json") << "kept as it is";
  InstallerSpec spec{.loader = "forge", .loader_version = "1.20.1-47.4.1",
                     .version_id = "1.20.1-forge-47.4.1"};
  sites.serve_installer(spec);
  auto forge = make("kept", "forge", spec.loader_version);
  ASSERT_TRUE(cv::mc::install_version(forge, {}));
  EXPECT_EQ(read_file(data() / "launcher_profiles.json"), "kept as it is");

  // An empty loader version is refused once the plain game is in place.
  auto empty = make("empty", "forge", "");
  auto refused = cv::mc::install_version(empty, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"\" can't be used as a name.");
  EXPECT_TRUE(fs::is_regular_file(data() / "versions" / "1.20.1" / "1.20.1.jar"));

  // The loader version becomes part of file names, and "../x" would lead out of the folder. Fabric
  // refuses it with the same sentence that Forge gives for an empty version.
  auto fabric = make("bad-fabric", "fabric", "../x");
  auto bad = cv::mc::install_version(fabric, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "\"../x\" can't be used as a name.");
}

TEST_F(LoaderInstall, TwoInstallsAtOnceFetchEachSharedFileOnce) {
  sites.serve_profile(false, "1.20.1", "0.16.9", "");
  sites.serve_profile(true, "1.20.1", "0.27.1", "");
  // The delay keeps requests open long enough for the two installs to overlap; with instant
  // answers one could finish before the other asks for the same file.
  mirror.content.server().set_delay(std::chrono::milliseconds(5));
  auto first = make("first", "fabric", "0.16.9");
  auto second = make("second", "quilt", "0.27.1");
  // Each thread writes its own element and its own instance, and the results are read after both
  // joins, so the test needs no lock of its own.
  std::vector<cv::Result<cv::mc::GameFiles>> results(2);
  std::thread a([&] { results[0] = cv::mc::install_version(first, {}); });
  std::thread b([&] { results[1] = cv::mc::install_version(second, {}); });
  a.join();
  b.join();
  ASSERT_TRUE(results[0]) << results[0].error().message;
  ASSERT_TRUE(results[1]) << results[1].error().message;

  // Libraries, the jar, asset objects and runtime files: each fetched by one
  // of the two. Documents (the asset index, listings) may be read by both.
  std::map<std::string, std::size_t> fetched;
  for (const auto& r : mirror.content.server().requests()) ++fetched[r.path];
  for (const auto& r : mirror.runtime.server().requests()) ++fetched[r.path];
  std::size_t files = 0;
  for (const auto& [path, count] : fetched) {
    // Documents are left out by their extension, and what remains must have been fetched exactly
    // once by the two installs together.
    if (path.ends_with(".json")) continue;
    ++files;
    EXPECT_EQ(count, 1u) << path;
  }
  // Guards the loop above, which would pass without checking anything if no requests had been
  // recorded.
  EXPECT_GT(files, 20u);
}

TEST_F(LoaderInstall, OnlyTheInstallerStepWaitsForTheInstallLock) {
  InstallerSpec spec{.loader = "forge", .loader_version = "1.20.1-47.4.3",
                     .version_id = "1.20.1-forge-47.4.3"};
  sites.serve_installer(spec);
  sites.serve_profile(false, "1.20.1", "0.16.9", "");
  auto fabric = make("fabric-goes", "fabric", "0.16.9");
  auto forge = make("forge-waits", "forge", spec.loader_version);

  // Held here as if another installer ran: a Fabric install does not wait.
  cv::mc::install_lock().lock();
  // The main thread polls this flag while the install runs. The result is written before the flag
  // is set and read after the join.
  std::atomic<bool> done{false};
  cv::Result<cv::mc::GameFiles> fabric_files = cv::fail("not run");
  std::thread plain([&] {
    fabric_files = cv::mc::install_version(fabric, {});
    done = true;
  });
  bool held = false;
  // Ends in one of two ways: the install finishes, or it shows up in the line for the lock.
  // Watching for both turns a wrong wait into a failed test and not a hang.
  while (!done && !held) {
    held = cv::mc::install_lock().waiting() > 0;
    std::this_thread::yield();
  }
  // If the install did wait, it must be let through before the join, or the join would block for
  // good. Otherwise the lock stays held, which the Forge half below relies on.
  if (held) cv::mc::install_lock().unlock();
  plain.join();
  ASSERT_FALSE(held) << "the Fabric install waited for the install lock";
  EXPECT_TRUE(fabric_files) << fabric_files.error().message;

  // The Forge install gets the plain game and its installer, then waits.
  cv::Result<cv::mc::GameFiles> forge_files = cv::fail("not run");
  // Starts while this thread still holds the lock. Once waiting() is above zero the install has
  // done its work ahead of the lock, so the files can be checked without racing it: the jar is
  // cached and no run is recorded.
  std::thread forged([&] { forge_files = cv::mc::install_version(forge, {}); });
  while (cv::mc::install_lock().waiting() == 0) std::this_thread::yield();
  EXPECT_TRUE(fs::is_regular_file(cached_installer("forge", spec.loader_version)));
  EXPECT_FALSE(fs::exists(data() / "installer-runs.txt"));
  cv::mc::install_lock().unlock();
  forged.join();
  ASSERT_TRUE(forge_files) << forge_files.error().message;
  EXPECT_EQ(installer_runs().size(), 1u);
}

TEST_F(LoaderInstall, WithoutAJavaForThePlainGameNoInstallerIsFetched) {
  // An empty listing offers no Java runtime, so the install fails while preparing the plain game.
  // The counts of zero show that this comes before the installer's first request, the checksum
  // included.
  mirror.runtime.publish_listing_text("{}");
  InstallerSpec spec{.loader = "forge", .loader_version = "1.20.1-47.4.2",
                     .version_id = "1.20.1-forge-47.4.2"};
  const std::string jar_path = sites.serve_installer(spec);
  auto instance = make("no-java", "forge", spec.loader_version);
  auto files = cv::mc::install_version(instance, {});
  ASSERT_FALSE(files);
  EXPECT_EQ(sites.server().count(jar_path), 0u);
  EXPECT_EQ(sites.server().count(jar_path + ".sha1"), 0u);
  EXPECT_TRUE(installer_stages().empty());
}

TEST_F(LoaderInstall, InstallerArchivesWithoutAUsableVersionId) {
  struct Case {
    std::string name;
    std::vector<cv::test::ZipEntry> entries;  // none: the bytes are no zip at all
    std::string message;                      // empty: any failure
  };
  // These jars download and pass their checksum, so each failure comes from reading version.json
  // inside the archive. An id that is missing and one that is empty give the same sentence, while
  // "../up" is refused as a name because the id becomes a folder name.
  const std::vector<Case> cases = {
      {"nozip", {}, ""},
      {"noentry", {{"install_profile.json", "{}"}}, "version.json is missing from the installer."},
      {"broken", {{"version.json", "{\"id\": "}}, ""},
      {"noid", {{"version.json", R"({"inheritsFrom": "1.20.1"})"}},
       "The installer has no version id."},
      {"emptyid", {{"version.json", R"({"id": ""})"}}, "The installer has no version id."},
      {"badid", {{"version.json", R"({"id": "../up"})"}}, "\"../up\" can't be used as a name."},
  };
  for (const auto& c : cases) {
    const fs::path jar = env.root() / (c.name + ".jar");
    if (c.entries.empty()) std::ofstream(jar) << "plain text, no archive";
    else cv::test::write_zip(jar, c.entries);
    const std::string version = "1.20.1-" + c.name;
    sites.serve_installer_bytes("forge", version, read_file(jar));
    auto instance = make("archive-" + c.name, "forge", version);
    auto files = cv::mc::install_version(instance, {});
    ASSERT_FALSE(files) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(files.error().message, c.message) << c.name;
    }
    // The version id is read before the data folder is prepared for the installer, so a bad
    // archive leaves no launcher profile file behind.
    EXPECT_FALSE(fs::exists(data() / "launcher_profiles.json")) << c.name;
  }
}

TEST(InstallLockOrder, WaitersAreServedInArrivalOrder) {
  cv::mc::InstallLock lock;
  std::mutex order_lock;
  std::vector<int> order;
  // Held by this thread while the waiters line up, so that none of them can get through early.
  lock.lock();
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the thread is still
    // waiting; the rest is shared by reference.
    waiters.emplace_back([&, i] {
      lock.lock();
      {
        // The list has a mutex of its own, so recording the order does not depend on the lock
        // being tested.
        std::lock_guard guard(order_lock);
        order.push_back(i);
      }
      lock.unlock();
    });
    // The next waiter starts only once this one is in line.
    while (lock.waiting() != static_cast<std::uint64_t>(i + 1)) std::this_thread::yield();
  }
  // Lets the first waiter in. Each waiter's unlock then admits the next, and the recorded order
  // must match the order of arrival.
  lock.unlock();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(lock.waiting(), 0u);
}

}  // namespace
