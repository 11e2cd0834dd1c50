// The commands that move files, over HTTP through the loopback test host,
// with the data and home folders on a real FUSE mount (bindfs). Such a disk,
// like an NTFS drive through ntfs-3g, NFS, CIFS or eCryptfs, answers EINVAL
// to renameat2's no-replace and exchange flags while rename, link and O_EXCL
// work: switching a mod or a data pack, applying a mod set, updating
// switched-off mods, exporting a pack, a catalogue install, and backing up
// and restoring a world (one a restore left marked too) all still work, and
// never replace a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/fuse_mount.hpp"
#include "support/hang_guard.hpp"
#include "worlds/worlds.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// What renameat2 answers in folder, 0 or the errno value: with
// RENAME_NOREPLACE for a move to a free name, with RENAME_EXCHANGE for a swap
// of two files.
int rename2_answer(const fs::path& folder, unsigned flags) {
  test::write_file(folder / "probe", "");
  if (flags & RENAME_EXCHANGE) test::write_file(folder / "probed", "");
  int answer = ::renameat2(AT_FDCWD, (folder / "probe").c_str(), AT_FDCWD,
                           (folder / "probed").c_str(), flags) == 0 ? 0 : errno;
  std::error_code ec;
  fs::remove(folder / "probe", ec);
  fs::remove(folder / "probed", ec);
  return answer;
}

class FuseDiskThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    CV_NEED_MOUNT(data_disk);
    CV_NEED_MOUNT(home_disk);
    // Else these cases would test nothing a plain disk does not.
    ASSERT_EQ(rename2_answer(env.data(), RENAME_NOREPLACE), EINVAL)
        << "bindfs passed RENAME_NOREPLACE through";
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
    HostCase::SetUp();
    id = create_instance();
    ASSERT_FALSE(id.empty());
    game = *mc::game_dir(id);
  }
  void TearDown() override {
    HostCase::TearDown();
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }

  std::pair<int, json> ok(json value = nullptr) { return {200, std::move(value)}; }
  std::pair<int, json> refused(const std::string& sentence) { return {400, json(sentence)}; }

  // The data folder and the home with its Downloads.
  test::FuseMount data_disk{env.data()};
  test::FuseMount home_disk{env.home()};
  test::FakeOpener opener;
  test::ModrinthFake modrinth;
  std::string id;
  fs::path game;
};

TEST_F(FuseDiskThroughHost, SwitchingAModOrADataPackMovesItAndNeverOverATwin) {
  test::write_file(game / "mods" / "sodium.jar", "sodium");
  const json sodium = {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar"}};
  EXPECT_EQ(call("toggle_mod", sodium), ok());
  EXPECT_EQ(test::read_file(game / "mods" / "sodium.jar.disabled"), "sodium");
  EXPECT_EQ(call("toggle_mod", {{"instance", id}, {"kind", "mod"}, {"file", "sodium.jar.disabled"}}),
            ok());
  EXPECT_EQ(test::tree(game / "mods"), std::set<std::string>{"sodium.jar"});

  test::write_file(game / "mods" / "sodium.jar.disabled", "older sodium");
  EXPECT_EQ(call("toggle_mod", sodium), refused(
                "Couldn't switch it: a different sodium.jar.disabled is already there. Remove one of "
                "the two first."));
  EXPECT_EQ(test::read_file(game / "mods" / "sodium.jar"), "sodium");
  EXPECT_EQ(test::read_file(game / "mods" / "sodium.jar.disabled"), "older sodium");

  const fs::path packs = game / "saves" / "World" / "datapacks";
  test::write_file(packs / "speed.zip", "zip");
  fs::create_directories(packs / "folder");
  EXPECT_EQ(call("toggle_datapack", {{"instance", id}, {"file", "World/speed.zip"}}), ok());
  EXPECT_EQ(call("toggle_datapack", {{"instance", id}, {"file", "World/folder"}}), ok());
  EXPECT_EQ(test::tree(packs), (std::set<std::string>{"speed.zip.disabled", "folder.disabled/"}));
}

// A switch cut short between the link and the unlink leaves both names of
// one file; the next switch finishes it.
TEST_F(FuseDiskThroughHost, SwitchingAModThatHasBothNamesFinishesTheSwitch) {
  const fs::path mods = game / "mods";
  test::write_file(mods / "a.jar", "a");
  ASSERT_EQ(::link((mods / "a.jar").c_str(), (mods / "a.jar.disabled").c_str()), 0);
  EXPECT_EQ(call("toggle_mod", {{"instance", id}, {"kind", "mod"}, {"file", "a.jar"}}), ok());
  EXPECT_EQ(test::tree(mods), std::set<std::string>{"a.jar.disabled"});
  EXPECT_EQ(test::read_file(mods / "a.jar.disabled"), "a");
}

TEST_F(FuseDiskThroughHost, ApplyingASetSwitchesItsMods) {
  test::write_file(game / "mods" / "alpha.jar", "a");
  test::write_file(game / "mods" / "bravo.jar.disabled", "b");
  EXPECT_EQ(call("save_set", {{"instance", id}, {"name", "Just alpha"}}), ok());
  fs::rename(game / "mods" / "alpha.jar", game / "mods" / "alpha.jar.disabled");
  fs::rename(game / "mods" / "bravo.jar.disabled", game / "mods" / "bravo.jar");
  EXPECT_EQ(call("apply_set", {{"instance", id}, {"name", "Just alpha"}}), ok(2));
  EXPECT_EQ(test::tree(game / "mods"), (std::set<std::string>{"alpha.jar", "bravo.jar.disabled"}));
}

TEST_F(FuseDiskThroughHost, SwitchedOffModsAreUpdatedAndStayOff) {
  auto version = [&](const std::string& project, const std::string& vid, const std::string& number,
                     const std::string& date, const std::string& file, const std::string& content) {
    modrinth.add_version({.id = vid, .project_id = project, .version_number = number,
                          .files = {{.filename = file, .content = content}},
                          .date_published = date});
  };
  modrinth.add_project({.id = "IRISiris", .slug = "iris", .title = "Iris"});
  version("IRISiris", "i2", "1.6.5", "2024-02", "iris-1.6.5.jar", "iris 165");
  version("IRISiris", "i1", "1.6.0", "2024-01", "iris-1.6.0.jar", "iris 160");
  // The new version keeps the file's name: the old file holds the name the
  // new one takes.
  modrinth.add_project({.id = "LITHIUMa", .slug = "lithium", .title = "Lithium"});
  version("LITHIUMa", "l2", "0.12", "2024-02", "lithium.jar", "lithium 12");
  version("LITHIUMa", "l1", "0.11", "2024-01", "lithium.jar", "lithium 11");
  const fs::path mods = game / "mods";
  test::write_file(mods / "iris-1.6.0.jar.disabled", "iris 160");
  test::write_file(mods / "lithium.jar.disabled", "lithium 11");

  auto [checked_status, checked] = call("check_updates", {{"instance", id}});
  ASSERT_EQ(checked_status, 200) << checked.dump();
  ASSERT_EQ(checked.size(), 2u) << checked.dump();
  EXPECT_EQ(call("update_mods", {{"instance", id},
                                 {"files", {"iris-1.6.0.jar.disabled", "lithium.jar.disabled"}}}),
            ok(2));
  EXPECT_EQ(test::tree(mods),
            (std::set<std::string>{"iris-1.6.5.jar.disabled", "lithium.jar.disabled"}));
  EXPECT_EQ(test::read_file(mods / "iris-1.6.5.jar.disabled"), "iris 165");
  EXPECT_EQ(test::read_file(mods / "lithium.jar.disabled"), "lithium 12");
}

TEST_F(FuseDiskThroughHost, AnExportTakesTheFirstFreeNameInDownloads) {
  test::write_file(game / "mods" / "own.jar", "made by hand");
  const fs::path downloads = env.home() / "Downloads";
  test::write_file(downloads / "Modded.mrpack", "taken");

  auto [status, path] = call("export_mrpack", {{"instance", id}, {"withConfig", false}});
  ASSERT_EQ(status, 200) << path.dump();
  EXPECT_EQ(path, (downloads / "Modded (2).mrpack").string());
  EXPECT_EQ(test::zip_names(path.get<std::string>()),
            (std::vector<std::string>{"overrides/mods/own.jar", "modrinth.index.json"}));
  EXPECT_EQ(test::tree(downloads), (std::set<std::string>{"Modded.mrpack", "Modded (2).mrpack"}));
  EXPECT_EQ(test::read_file(downloads / "Modded.mrpack"), "taken");
}

TEST_F(FuseDiskThroughHost, ACatalogueInstallPutsTheModAndWhatItRequiresInPlace) {
  modrinth.add_mod("alpha", "alpha", {"bravo"});
  modrinth.add_mod("bravo", "bravo");
  auto [status, installed] =
      call("install_mod", {{"instance", id}, {"source", "modrinth"}, {"project", "alpha"},
                           {"kind", "mod"}, {"title", "Alpha"}, {"icon", ""}, {"version", nullptr}});
  ASSERT_EQ(status, 200) << installed.dump();
  EXPECT_EQ(installed, json({"alpha-1.0.0.jar", "bravo-1.0.0.jar"}));
  EXPECT_EQ(test::tree(game / "mods"), (std::set<std::string>{"alpha-1.0.0.jar", "bravo-1.0.0.jar"}));
}

// The world holds a restore's mark, as a kill between a put-back and its
// unmarking leaves it: the restore still answers, and the mark is gone.
TEST_F(FuseDiskThroughHost, AWorldIsBackedUpAndRestoredOverItself) {
  // The road without the exchange, as the unit tests' fake plays it.
  ASSERT_EQ(rename2_answer(env.data(), RENAME_EXCHANGE), EINVAL);
  const fs::path world = game / "saves" / "Farm";
  test::write_file(world / "level.dat", "level");
  test::write_file(world / "region" / "r.0.0.mca", "as backed up");
  auto [made_status, made] = call("backup_world", {{"instance", id}, {"world", "Farm"}});
  ASSERT_EQ(made_status, 200) << made.dump();
  EXPECT_EQ(made["kind"], "manual");

  test::write_file(world / "region" / "r.0.0.mca", "played since");
  test::write_file(world / "region" / "r.1.0.mca", "new region");
  test::write_file(world / std::string(worlds::kSetAsideMark), "");
  const json args = {{"instance", id}, {"world", "Farm"}, {"file", made["file"]}};
  auto restored = test::finishes_within(
      [port = port_, args] { return test::post_command(port, "restore_backup", args); });
  ASSERT_TRUE(restored) << "restore_backup never answered";
  EXPECT_EQ(*restored, ok());
  EXPECT_EQ(test::tree(world), (std::set<std::string>{"level.dat", "region/", "region/r.0.0.mca"}));
  EXPECT_EQ(test::read_file(world / "region" / "r.0.0.mca"), "as backed up");
  std::set<std::string> saves;
  for (const auto& entry : fs::directory_iterator(world.parent_path()))
    saves.insert(entry.path().filename());
  EXPECT_EQ(saves, std::set<std::string>{"Farm"}) << "nothing left beside the world";
  // The world as it was before the restore is kept as a backup of its own.
  auto [listed_status, listed] = call("list_backups", {{"instance", id}, {"world", "Farm"}});
  ASSERT_EQ(listed_status, 200) << listed.dump();
  std::set<std::string> kinds;
  for (const auto& backup : listed) kinds.insert(backup["kind"]);
  EXPECT_EQ(kinds, (std::set<std::string>{"manual", "restore"}));
}

}  // namespace
}  // namespace cv
