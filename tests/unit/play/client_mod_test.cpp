/*
 * Checks which game versions get the carried client mod, what its archive holds and how it is
 * placed in an instance's mods folder. The placement fixture saves a Fabric 1.21.11 instance in a
 * fresh data folder and gives place_client_mod an installer that notes its calls and can be told
 * to fail. A test fills the folder, runs the step and reads the outcome from the files, the
 * content.json ledger, the installer calls and the progress stages. The bytes of the carried
 * archive are the measure of a current copy.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "base/events.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/zip.hpp"
#include "mc/instance_store.hpp"
#include "play/client_mod.hpp"
#include "support/desktop_fakes.hpp"
#include "support/temp_env.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/progress.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;

using cv::test::read_file;

std::string carried() {
  auto bytes = cv::play::client_mod_archive();
  return {bytes.begin(), bytes.end()};
}

TEST(ClientModFit, ByExactVersionText) {
  struct Case {
    const char* version;
    bool fits;
  };
  // 1.21.11 fits only as it stands, while 26.1, 26.2 and 26.3 also fit with a dot after them. So
  // 26.2.5 and even "26.1." are in, but 26.10 is out: it begins with 26.1 and has a digit where
  // the dot should be. A hyphen, as in 26.1-rc-1, is out as well.
  const Case cases[] = {
      {"1.21.11", true},     {"26.1", true},        {"26.2", true},         {"26.3", true},
      {"26.2.5", true},      {"26.1.2", true},      {"1.21.10", false},     {"1.21.11.1", false},
      {"1.21.11-pre1", false}, {"26.4", false},     {"26.10", false},       {"26.1-rc-1", false},
      {"26.1-pre-1", false}, {"26.", false},        {"26.1.", true},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::play::client_mod_fits(c.version), c.fits) << c.version;
}

TEST(ClientModFit, FabricApiArchiveByLowerCasedName) {
  // One matching name in the list is enough. It has to begin with fabric-api, which rules out
  // my-fabric-api.jar, and end in .jar, which rules out a file that is switched off.
  EXPECT_TRUE(cv::play::is_fabric_api_jar({"sodium.jar", "fabric-api-0.119.2.jar"}));
  EXPECT_TRUE(cv::play::is_fabric_api_jar({"fabric-api.jar"}));
  EXPECT_FALSE(cv::play::is_fabric_api_jar({"fabric-api-0.119.2.jar.disabled"}));
  EXPECT_FALSE(cv::play::is_fabric_api_jar({"my-fabric-api.jar", "fabric-language-kotlin.jar"}));
  EXPECT_FALSE(cv::play::is_fabric_api_jar({}));
}

// The carried archive is a Fabric mod that names itself and ships its icon.
TEST(ClientModArchive, IsAFabricModWithItsIdVersionAndIcon) {
  cv::test::TempEnv env;
  fs::path jar = env.root() / "corvane-client.jar";
  // The temporary stream closes at the end of the statement, so the whole archive is on disk
  // before it is opened below.
  std::ofstream(jar, std::ios::binary) << carried();
  auto text = cv::read_zip_text(jar, "fabric.mod.json");
  ASSERT_TRUE(text) << text.error().message;
  auto meta = json::parse(*text);
  EXPECT_EQ(meta["schemaVersion"], 1);
  EXPECT_EQ(meta["id"], "corvane-client");
  EXPECT_EQ(meta["version"], "0.1.0");
  // Checked before the icon is fetched, because get<std::string>() throws on any other type.
  ASSERT_TRUE(meta["icon"].is_string());
  auto archive = cv::open_zip(jar);
  ASSERT_TRUE(archive);
  auto icon = cv::zip_entry_bytes(archive->get(), meta["icon"].get<std::string>(), 1 << 20);
  ASSERT_TRUE(icon);
  // Every PNG file starts with these eight bytes, so the entry is an image and not merely a name
  // that resolves.
  EXPECT_EQ(icon->substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The instance "fab" with an empty mods folder. A test fills the folder with put(), runs place()
// and then looks at the files, installer_calls and stages().
class ClientModPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::reset_paths_for_tests();
    instance.id = "fab";
    instance.loader = "fabric";
    instance.version = "1.21.11";
    ASSERT_TRUE(cv::mc::save_instance(instance));
    game = *cv::mc::game_dir("fab");
    fs::create_directories(mods());
    // Started last, so stages() holds what a placement reports and nothing from the set-up.
    progress.emplace();
  }
  void TearDown() override {
    progress.reset();
    cv::reset_paths_for_tests();
  }

  fs::path mods() const { return game / "mods"; }
  fs::path ledger() const { return *cv::instance_dir("fab") / "content.json"; }
  void put(const std::string& name, const std::string& bytes = "x") const {
    std::ofstream(mods() / name, std::ios::binary) << bytes;
  }
  // Runs the placement with an installer that notes the id and then either fails or puts an
  // archive in the mods folder, as a real install would. The calls add up over several place()
  // calls in one test.
  void place() {
    cv::play::place_client_mod(instance, game, [this](std::string_view id) -> cv::Result<> {
      installer_calls.emplace_back(id);
      if (!fabric_api_installs) return cv::fail("offline");
      put("fabric-api-0.100.0+1.21.jar");
      return {};
    });
  }

  cv::test::TempEnv env;
  cv::mc::Instance instance;
  fs::path game;
  bool fabric_api_installs = true;
  std::vector<std::string> installer_calls;
  std::optional<cv::test::ProgressRecorder> progress;  // from the end of SetUp
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& payload : progress->all()) out.push_back(payload["stage"]);
    return out;
  }
};

// The older copy keeps its name and gets .disabled added. A write would have made a ledger entry,
// so a missing ledger shows that the identical copy was not written again. With Fabric API already
// there, the installer is not called and no stage is reported.
TEST_F(ClientModPlacement, StrayCopiesAreSwitchedOffAndAnIdenticalCopyIsLeftAlone) {
  put("Corvane-Client-0.0.9.jar");
  put("corvane-client.jar", carried());
  put("fabric-api-0.100.0+1.21.jar");
  place();
  EXPECT_TRUE(fs::exists(mods() / "Corvane-Client-0.0.9.jar.disabled"));
  EXPECT_FALSE(fs::exists(mods() / "Corvane-Client-0.0.9.jar"));
  EXPECT_EQ(read_file(mods() / "corvane-client.jar"), carried());
  EXPECT_FALSE(fs::exists(ledger())) << "the identical copy was written again";
  EXPECT_TRUE(installer_calls.empty());
  EXPECT_TRUE(stages().empty());
}

// The mod's own name in any letter case is the mod: it is never left beside
// a second copy.
TEST_F(ClientModPlacement, TheModsOwnFileInAnyLetterCaseIsTheMod) {
  cv::test::FakeTrash trash(env.root() / "bin");
  const std::string old_copy = "an older client";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::set<std::string> after;                             // besides Fabric API
    std::size_t trashed;
  };
  // A single file under another spelling becomes the mod itself, so nothing goes to the trash,
  // whatever its bytes. Of two copies one is trashed, and the one that remains has the lower-case
  // name and the carried bytes.
  const Case cases[] = {
      {"current copy in another case", {{"Corvane-Client.jar", carried()}},
       {"corvane-client.jar"}, 0},
      {"old copy in another case", {{"CORVANE-CLIENT.JAR", old_copy}}, {"corvane-client.jar"}, 0},
      {"a second copy beside the mod",
       {{"corvane-client.jar", carried()}, {"Corvane-Client.jar", old_copy}},
       {"corvane-client.jar"}, 1},
      {"two copies, neither by the mod's name",
       {{"Corvane-Client.jar", old_copy}, {"corvane-client.JAR", old_copy}},
       {"corvane-client.jar"}, 1},
  };
  std::size_t trashed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(mods());
    fs::create_directories(mods());
    put("fabric-api.jar");
    for (const auto& [name, bytes] : c.files) put(name, bytes);
    place();
    // The folder's whole content is compared, so a leftover under another spelling or with
    // .disabled added fails the case.
    auto after = cv::test::tree(mods());
    after.erase("fabric-api.jar");
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(read_file(mods() / "corvane-client.jar"), carried());
    trashed += c.trashed;
    // The loop does not empty the trash between cases, so its size is held against a running
    // total: 0, 0, 1, 2.
    EXPECT_EQ(trash.trashed().size(), trashed);
  }
}

// With the .disabled name taken, the stray copy stays switched on and both files keep their bytes.
// The mod is still placed beside them.
TEST_F(ClientModPlacement, SwitchingAStrayCopyOffNeverReplacesAFileOfThatName) {
  put("corvane-client-1.0.jar", "stray");
  put("corvane-client-1.0.jar.disabled", "kept by the player");
  put("fabric-api.jar");
  place();
  EXPECT_EQ(read_file(mods() / "corvane-client-1.0.jar.disabled"), "kept by the player");
  EXPECT_EQ(read_file(mods() / "corvane-client-1.0.jar"), "stray");
  EXPECT_EQ(read_file(mods() / "corvane-client.jar"), carried());
}

TEST_F(ClientModPlacement, ASwitchedOffModStopsEverything) {
  for (const char* off : {"corvane-client.jar.disabled", "Corvane-Client.JAR.disabled"}) {
    fs::remove_all(mods());
    fs::create_directories(mods());
    // The mod's own name with .disabled after it switches the mod off, in any letter case. Fabric
    // API is absent here, so an empty installer_calls shows that the step stops before it would
    // add it, and the old copy shows that strays are not touched either.
    put(off);
    put("corvane-client-old.jar");
    place();
    EXPECT_TRUE(fs::exists(mods() / "corvane-client-old.jar")) << off;
    EXPECT_FALSE(fs::exists(mods() / "corvane-client.jar")) << off;
    EXPECT_TRUE(installer_calls.empty()) << off;
  }
}

TEST_F(ClientModPlacement, ACopyWithOneByteChangedIsRewritten) {
  std::string changed = carried();
  // One flipped bit at an unchanged length: a check by size alone would take this copy for the
  // current one.
  changed[changed.size() / 2] ^= 0x01;
  put("corvane-client.jar", changed);
  put("fabric-api-0.100.0+1.21.jar");
  place();
  EXPECT_EQ(read_file(mods() / "corvane-client.jar"), carried());
  auto entry = cv::read_json_file(ledger());
  ASSERT_TRUE(entry);
  // The ledger did not exist before, so the rewrite has to create it along with the entry.
  EXPECT_EQ((*entry)["corvane-client.jar"],
            json::parse(R"({"source":"corvane","project":"client","title":"Corvane Client",
                            "icon":"","version":"0.1.0"})"));
}

// Only a regular file under the mod's name is read or replaced, and only
// through a name of its own, renamed into place. A link (whatever it leads
// to), a FIFO or a folder there is left as it is and the mod not placed; the
// step ends either way, so the launch goes on.
TEST_F(ClientModPlacement, OnlyARegularFileUnderTheModsNameIsReadOrReplaced) {
  const fs::path own = mods() / "corvane-client.jar";
  const fs::path outside = env.root() / "outside.jar";
  struct stat was {};
  // The last case fills "was" before the step runs. A new file renamed into place would have
  // another inode, and a write in place another time, so equal values mean the file was not
  // touched.
  auto same_file = [&] {
    struct stat now {};
    ASSERT_EQ(::stat(own.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  };
  // "leave" sets up what lies under the mod's name and "check" looks at it after the step.
  struct Case {
    const char* what;
    std::function<void()> leave;
    std::function<void()> check;  // besides the step ending
    bool entry;                   // the ledger entry written
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&] {
         cv::test::write_file(outside, "the player's file");
         fs::create_symlink(outside, own);
       },
       [&] {
         EXPECT_EQ(read_file(outside), "the player's file");
         EXPECT_EQ(fs::read_symlink(own), outside);
       },
       false},
      {"a link to nothing",
       [&] { fs::create_symlink(outside, own); },
       [&] {
         // A write through the broken link would have created its target.
         EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
         EXPECT_EQ(fs::read_symlink(own), outside);
       },
       false},
      {"a link to a copy of the mod outside",
       [&] {
         // The target holds the right bytes, yet the link still has to stay a link and no ledger
         // entry may appear.
         cv::test::write_file(outside, carried());
         fs::create_symlink(outside, own);
       },
       [&] { EXPECT_EQ(fs::read_symlink(own), outside); }, false},
      {"a FIFO",
       [&] { ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0); },
       [&] { EXPECT_EQ(fs::symlink_status(own).type(), fs::file_type::fifo); }, false},
      {"a folder",
       [&] { cv::test::write_file(own / "inside", "kept"); },
       [&] { EXPECT_EQ(read_file(own / "inside"), "kept"); }, false},
      {"a file of other bytes",
       [&] { put("corvane-client.jar", "an older client"); },
       [&] {
         EXPECT_EQ(fs::symlink_status(own).type(), fs::file_type::regular);
         EXPECT_EQ(read_file(own), carried());
       },
       true},
      {"the mod itself",
       [&] {
         put("corvane-client.jar", carried());
         ASSERT_EQ(::stat(own.c_str(), &was), 0);
       },
       same_file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all takes a link away without following it, so the file outside has to be removed by
    // itself. The ledger lies outside the mods folder too and would otherwise carry an entry into
    // the next case.
    fs::remove_all(mods());
    fs::remove(outside);
    fs::remove(ledger());
    fs::create_directories(mods());
    put("fabric-api.jar");
    c.leave();
    // Opening a FIFO to read waits until a writer comes, so the step runs under a time limit. It
    // gets its own copies of the instance and the path, which stay valid should it still be
    // running when the test has given up.
    auto placed = cv::test::finishes_within([instance = instance, game = game] {
      cv::play::place_client_mod(instance, game, [](std::string_view) { return cv::Result<>{}; });
      return true;
    });
    ASSERT_TRUE(placed) << "the step waited";
    c.check();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(mods())) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"corvane-client.jar", "fabric-api.jar"}))
        << "nothing left beside the mod";
    EXPECT_EQ(fs::exists(ledger()), c.entry);
  }
}

TEST_F(ClientModPlacement, FabricApiIsAddedFirstAndItsFailureLeavesTheModUnwritten) {
  place();
  EXPECT_EQ(stages(), std::vector<std::string>{"Adding Fabric API"});
  EXPECT_EQ(installer_calls, std::vector<std::string>{"fab"});
  EXPECT_EQ(read_file(mods() / "corvane-client.jar"), carried());

  fs::remove_all(mods());
  fs::create_directories(mods());
  // This copy differs from the carried bytes, so it would have been rewritten had the step gone on
  // after the failed install.
  put("corvane-client.jar", "old copy");
  fabric_api_installs = false;
  place();
  EXPECT_EQ(read_file(mods() / "corvane-client.jar"), "old copy");
}

// The capitals in the first name make no difference, so nothing is installed. Once only the
// .disabled archive is left, the installer is called, and the count of 1 covers both runs.
TEST_F(ClientModPlacement, AFabricApiArchiveInAnyCaseCountsAndASwitchedOffOneDoesNot) {
  put("Fabric-API-0.119.2.jar");
  place();
  EXPECT_TRUE(stages().empty());
  EXPECT_TRUE(installer_calls.empty());

  fs::remove(mods() / "Fabric-API-0.119.2.jar");
  put("fabric-api-0.119.2.jar.disabled");
  place();
  EXPECT_EQ(installer_calls.size(), 1u);
}

TEST_F(ClientModPlacement, AMissingModsFolderStillGetsFabricApiAndTheMod) {
  // SetUp has made the folder, so it is removed again. A file stream does not create folders,
  // which means the step has to do so before the mod can be written.
  fs::remove_all(mods());
  place();
  EXPECT_EQ(installer_calls.size(), 1u);
  EXPECT_EQ(read_file(mods() / "corvane-client.jar"), carried());
}

TEST_F(ClientModPlacement, WritingKeepsTheOtherLedgerEntries) {
  // The mod's entry starts with one stale field and has to end with the right source and five
  // fields. The entry for sodium.jar must come through unchanged.
  cv::ordered_json before = {{"sodium.jar", {{"source", "modrinth"}, {"project", "AANobbMI"},
                                             {"title", "Sodium"}, {"icon", ""}, {"version", "1"}}},
                             {"corvane-client.jar", {{"source", "stale"}}}};
  ASSERT_TRUE(cv::write_json_file(ledger(), before));
  ASSERT_TRUE(cv::play::write_client_mod("fab"));
  auto after = cv::read_json_file(ledger());
  ASSERT_TRUE(after);
  // The ordered document is dumped and parsed again to get plain json, so the order of the keys
  // plays no part in the comparison.
  EXPECT_EQ((*after)["sodium.jar"], json::parse(before["sodium.jar"].dump()));
  EXPECT_EQ((*after)["corvane-client.jar"]["source"], "corvane");
  EXPECT_EQ((*after)["corvane-client.jar"].size(), 5u);
}

TEST_F(ClientModPlacement, WriteFailsWithTheNameRefusalOrTheSystemText) {
  // This name would lead out of the instances folder. It is refused with a message that quotes it,
  // not with a system error.
  auto refused = cv::play::write_client_mod("../x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "\"../x\" can't be used as a name.");

  fs::remove_all(mods());
  // A regular file in the folder's place makes the write fail in the system. Just the "os error"
  // part is checked, so the test does not depend on which call fails first.
  std::ofstream(mods()) << "a file where the folder should be";
  auto blocked = cv::play::write_client_mod("fab");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("os error"), std::string::npos)
      << blocked.error().message;
}

}  // namespace
