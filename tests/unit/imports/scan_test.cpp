// The scan of other launchers' game folders over a tree of every source in
// its native and flatpak places, and the game-folder test itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "fakes/game_servers.hpp"
#include "imports/candidate.hpp"
#include "imports/commands.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "net/http.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

// Every file below root with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root,
                                                                          const fs::path& skip) {
  // Folders are recorded too, with empty text and their time, so a file created and deleted again
  // can still show through its folder's changed time.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
  // The loop keeps the iterator itself, because disable_recursion_pending is a member of the
  // iterator and not of the entry.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == skip) {
      // A bare continue would still go down into the skipped folder on the next step.
      it.disable_recursion_pending();
      continue;
    }
    // last_write_time follows links and throws when the target is gone, so a link gets a fixed
    // time.
    auto time = fs::symlink_status(it->path()).type() == fs::file_type::symlink
                    ? fs::file_time_type{}
                    : fs::last_write_time(it->path());
    out[it->path().string()] = {it->is_regular_file() ? test::read_file(it->path()) : "",
                                time};
  }
  return out;
}

// The entry names of a folder in the order the system lists them.
std::vector<std::string> listed(const fs::path& folder) {
  // directory_iterator promises no order, so the expected list has to be built in the order the
  // system really gives.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// One JSON line per candidate keeps the order significant and makes a failed comparison readable.
std::string shown(const std::vector<ImportCandidate>& list) {
  std::string out;
  for (const auto& c : list) out += write_value(c).dump() + "\n";
  return out;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    meta.route();
    // The manifest is down unless a test sets the latest versions, so by default "latest-release"
    // can't be turned into a number.
    meta.fail_manifest(500);
  }
  void TearDown() override {
    net::clear_routes();
    reset_paths_for_tests();
  }

  fs::path data() const { return env.data(); }
  fs::path home() const { return env.home(); }
  // Empty text is the default because for many of these files their being there is what counts.
  void put(const fs::path& path, const std::string& text = "") { test::write_file(path, text); }

  // The imported flag starts as false; a test that expects otherwise sets it on the result.
  ImportCandidate expect(const fs::path& path, std::string name, std::string from,
                         std::string version, std::string loader, std::string loader_version,
                         std::uint64_t mods = 0, std::uint64_t worlds = 0) {
    return {path.string(), std::move(name), std::move(from), std::move(version),
            std::move(loader), std::move(loader_version), mods, worlds, false};
  }

  test::TempEnv env;
  test::GameServers meta;
};

// Lays out each source with its odd cases, scans once, and then builds the expected list source by
// source in the order the scan must return them.
TEST_F(Scan, FindsEverySourceInItsOrderAndWritesNothing) {
  // Modrinth App, native: metadata; valid JSON without it (its log unread);
  // broken JSON with a log; a folder that is no game folder.
  fs::path profiles = data() / "ModrinthApp" / "profiles";
  put(profiles / "Fabulous" / "profile.json",
      R"({"metadata": {"game_version": "1.20.1", "loader": "fabric",
          "loader_version": {"id": "0.15.7"}}})");
  put(profiles / "Fabulous" / "mods" / "A.JAR");
  put(profiles / "Fabulous" / "mods" / "b.jar.disabled");
  // A folder named like a jar is no mod. The count for Fabulous is 2, from A.JAR and
  // b.jar.disabled: letter case does not matter and a disabled mod counts.
  fs::create_directories(profiles / "Fabulous" / "mods" / "c.jar");
  put(profiles / "Fabulous" / "saves" / "One" / "level.dat");
  // level.dat has to be a file to make a world, so only "One" counts.
  fs::create_directories(profiles / "Fabulous" / "saves" / "Two" / "level.dat");
  put(profiles / "Bare" / "profile.json", R"({"name": "x"})");
  put(profiles / "Bare" / "options.txt");
  put(profiles / "Bare" / "logs" / "latest.log", "Loading Minecraft 1.19 with Fabric Loader 1\n");
  // Unreadable JSON falls back to the log, whereas the valid but bare file above leaves version
  // and loader empty.
  put(profiles / "Broken" / "profile.json", "{broken");
  put(profiles / "Broken" / "options.txt");
  put(profiles / "Broken" / "logs" / "latest.log",
      "[--fml.forgeVersion, 47.2.0, --fml.mcVersion, 1.20.1]\n");
  // Has a profile but no options.txt, saves or mods, so it must not be offered.
  put(profiles / "Empty" / "profile.json", "{}");
  // Modrinth App, flatpak.
  fs::path flat = home() / ".var/app/com.modrinth.ModrinthApp/data/ModrinthApp/profiles/Flat";
  put(flat / "options.txt");

  // Prism Launcher, native: a relative InstanceDir and a CRLF instance.cfg.
  fs::path prism = data() / "PrismLauncher";
  // The relative "Stuff" is resolved against the PrismLauncher folder, and the carriage return
  // must not become part of the name.
  put(prism / "prismlauncher.cfg", "[General]\r\nInstanceDir=Stuff\r\n");
  put(prism / "Stuff" / "pack1" / "instance.cfg", "InstanceType=OneSix\r\nname=Prism Pack\r\n");
  // The stray 7 is not an object and has to be passed over without losing the components before
  // it. Forge's 47.2.0 comes out as 1.20.1-47.2.0.
  put(prism / "Stuff" / "pack1" / "mmc-pack.json",
      R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"},
          {"uid": "net.minecraftforge", "version": "47.2.0"}, 7]})");
  put(prism / "Stuff" / "pack1" / ".minecraft" / "options.txt");
  // Both folder names exist here, and .minecraft is the one expected.
  put(prism / "Stuff" / "pack1" / "minecraft" / "options.txt");
  // Without an instance.cfg the folder is not taken as an instance, even though it holds a game
  // folder.
  put(prism / "Stuff" / "nocfg" / ".minecraft" / "options.txt");
  // A name that is present but empty stays empty; abs1 below has no name line at all and takes its
  // folder's name.
  put(prism / "Stuff" / "unnamed" / "instance.cfg", "name=\n");
  fs::create_directories(prism / "Stuff" / "unnamed" / "minecraft" / "saves");
  // Prism Launcher, flatpak: an absolute InstanceDir with blanks around it.
  fs::path prism_flat = home() / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher";
  fs::path elsewhere = env.root() / "prism-instances";
  // The instances lie outside the flatpak's own folder, so they are found only if the path is read
  // from here and trimmed.
  put(prism_flat / "prismlauncher.cfg", "InstanceDir=  " + elsewhere.string() + "  \n");
  put(elsewhere / "abs1" / "instance.cfg", "iconKey=default\n");
  put(elsewhere / "abs1" / ".minecraft" / "mods" / "x.jar");
  // PolyMC, native, without a settings file.
  fs::path poly = data() / "PolyMC" / "instances" / "poly";
  // With no settings file to name another place, the folder "instances" is used.
  put(poly / "instance.cfg", "name=Poly\n");
  put(poly / "mmc-pack.json", R"({"components": [{"uid": "net.minecraft", "version": "1.19.2"},
      {"uid": "net.fabricmc.fabric-loader", "version": "0.14.9"}]})");
  put(poly / ".minecraft" / "options.txt");

  // CurseForge in the home folder and under Documents.
  fs::path cf = home() / "curseforge/minecraft/Instances/CF Pack";
  // The version is expected from forgeVersion, a field that is filled in for Fabric as well.
  put(cf / "minecraftinstance.json", R"({"name": "CF Pack", "gameVersion": "1.20.4",
      "baseModLoader": {"name": "fabric-0.15.7-1.20.4", "forgeVersion": "0.15.7"}})");
  put(cf / "options.txt");
  fs::path docs = home() / "Documents/curseforge/minecraft/Instances/Docs";
  put(docs / "minecraftinstance.json", R"({"gameVersion": "1.20.1",
      "baseModLoader": {"name": "forge-47.2.0", "forgeVersion": "47.2.0"}})");
  put(docs / "options.txt");
  fs::path plain = home() / "curseforge/minecraft/Instances/Plain";
  // An empty name falls back to the folder's name here, unlike in Prism's instance.cfg. Without a
  // baseModLoader the loader is vanilla.
  put(plain / "minecraftinstance.json", R"({"name": "", "gameVersion": "1.21"})");
  put(plain / "saves" / "W" / "level.dat");

  // The official launcher: a game folder in other letter case, a profile
  // that is no object, latest-release while the manifest is down.
  fs::path games = home() / "games";
  put(games / "Fab" / "options.txt");
  put(home() / ".minecraft" / "options.txt");
  // Profile "a" has no gameDir, so it stands for this .minecraft folder itself. "c" points at
  // Fab's path in other letter case and must not add a second entry, and "d" must not spoil the
  // others.
  put(home() / ".minecraft" / "launcher_profiles.json", R"({"profiles": {
      "a": {"type": "latest-release", "lastVersionId": "latest-release",
            "lastUsed": "2024-01-02T00:00:00.000Z"},
      "b": {"name": "Fab", "gameDir": ")" + (games / "Fab").string() + R"(",
            "lastVersionId": "fabric-loader-0.16.5-1.21.1", "lastUsed": "2024-03-01T00:00:00.000Z"},
      "c": {"name": "Fab Old", "gameDir": ")" + (games / "FAB").string() + R"(",
            "lastUsed": "2023-01-01T00:00:00.000Z"},
      "d": 5}})");
  fs::path flat_mc = home() / ".var/app/com.mojang.Minecraft/.minecraft";
  fs::create_directories(flat_mc / "saves");
  // The type supplies the shown name, "Latest snapshot", while the version and loader come from
  // the Forge id.
  put(flat_mc / "launcher_profiles.json", R"({"profiles": {"x": {"type": "latest-snapshot",
      "lastVersionId": "1.20.1-forge-47.2.0"}}})");

  // An instance imported from Fabulous, its origin written in other case.
  fs::path fabulous = profiles / "Fabulous";
  std::string upper = (profiles / "FABULOUS").string();
  // Saved before the snapshot is taken. The origin differs from the real path in letter case, yet
  // Fabulous must still be marked as imported.
  ASSERT_TRUE(mc::save_instance({.id = "old", .name = "Old", .origin = upper}));

  // The launcher's own data folder is left out, so the check covers the other launchers' files and
  // not what the scan may store for itself.
  auto before = snapshot(env.root(), data() / "CorvaneLauncher");
  auto scanned = import_scan();
  ASSERT_TRUE(scanned);

  std::vector<ImportCandidate> expected;
  // Folders with no branch here, such as Empty, are expected to yield nothing.
  for (const auto& name : listed(profiles)) {
    if (name == "Fabulous") {
      expected.push_back(expect(fabulous, "Fabulous", "Modrinth App", "1.20.1", "fabric", "0.15.7", 2, 1));
      expected.back().imported = true;
    }
    if (name == "Bare") expected.push_back(expect(profiles / name, name, "Modrinth App", "", "", ""));
    if (name == "Broken")
      expected.push_back(expect(profiles / name, name, "Modrinth App", "1.20.1", "forge",
                                "1.20.1-47.2.0"));
  }
  expected.push_back(expect(flat, "Flat", "Modrinth App", "", "", ""));
  // nocfg has no branch, since it must not be offered.
  for (const auto& name : listed(prism / "Stuff")) {
    if (name == "pack1")
      expected.push_back(expect(prism / "Stuff/pack1/.minecraft", "Prism Pack", "Prism Launcher",
                                "1.20.1", "forge", "1.20.1-47.2.0"));
    if (name == "unnamed")
      expected.push_back(expect(prism / "Stuff/unnamed/minecraft", "", "Prism Launcher", "",
                                "vanilla", ""));
  }
  expected.push_back(
      expect(elsewhere / "abs1/.minecraft", "abs1", "Prism Launcher", "", "vanilla", "", 1));
  expected.push_back(expect(poly / ".minecraft", "Poly", "PolyMC", "1.19.2", "fabric", "0.14.9"));
  for (const auto& name : listed(home() / "curseforge/minecraft/Instances")) {
    if (name == "CF Pack")
      expected.push_back(expect(cf, "CF Pack", "CurseForge", "1.20.4", "fabric", "0.15.7"));
    if (name == "Plain")
      expected.push_back(expect(plain, "Plain", "CurseForge", "1.21", "vanilla", "", 0, 1));
  }
  expected.push_back(expect(docs, "Docs", "CurseForge", "1.20.1", "forge", "1.20.1-47.2.0"));
  // Profiles come newest first by lastUsed, so Fab from March goes before the January one,
  // although "a" stands first in the file.
  expected.push_back(
      expect(games / "Fab", "Fab", "Minecraft Launcher", "1.21.1", "fabric", "0.16.5"));
  // The version is empty because the manifest answers 500; the profile is still offered.
  expected.push_back(
      expect(home() / ".minecraft", "Latest release", "Minecraft Launcher", "", "vanilla", ""));
  expected.push_back(expect(flat_mc, "Latest snapshot", "Minecraft Launcher", "1.20.1", "forge",
                            "1.20.1-47.2.0"));
  EXPECT_EQ(shown(*scanned), shown(expected));
  // Bytes and times outside the launcher's folder must be the same as before the scan.
  EXPECT_EQ(snapshot(env.root(), data() / "CorvaneLauncher"), before);
}

TEST_F(Scan, LatestVersionsComeFromTheManifest) {
  meta.set_latest("1.21.4", "25w01a");
  // "r" has no type, so its name "Latest release" has to come from the version id. Its lastUsed of
  // "2" puts it before "s" with "1".
  put(home() / ".minecraft" / "launcher_profiles.json", R"({"profiles": {
      "r": {"lastVersionId": "latest-release", "lastUsed": "2"},
      "s": {"type": "latest-snapshot", "lastVersionId": "latest-snapshot", "lastUsed": "1",
            "gameDir": ")" + (home() / "snap").string() + R"("}}})");
  put(home() / ".minecraft" / "mods" / "a.jar");
  put(home() / "snap" / "options.txt");
  auto scanned = import_scan();
  ASSERT_TRUE(scanned);
  EXPECT_EQ(shown(*scanned),
            shown({expect(home() / ".minecraft", "Latest release", "Minecraft Launcher", "1.21.4",
                          "vanilla", "", 1),
                   expect(home() / "snap", "Latest snapshot", "Minecraft Launcher", "25w01a",
                          "vanilla", "")}));
}

TEST_F(Scan, NothingInstalledAndAGameFolderWithoutProfilesOfferNothing) {
  auto scanned = import_scan();
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(scanned->empty());
  // A game folder alone is not enough: without launcher_profiles.json there is no profile to
  // offer.
  put(home() / ".minecraft" / "options.txt");
  put(home() / ".minecraft" / "saves" / "W" / "level.dat");
  scanned = import_scan();
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(scanned->empty());
  // The manifest is asked for only when a profile needs a latest version, so scans that find no
  // profile send no request.
  EXPECT_EQ(meta.manifest_requests(), 0u);
}

TEST_F(Scan, WhatMayBeAGameFolder) {
  fs::path root = env.root();
  // The three folders have the same content, so differing answers for them below come from the
  // path alone.
  for (const char* folder : {"g", "x/g", "x/y/g"}) put(root / folder / "options.txt");
  put(root / "saves-only" / "saves" / "W" / "level.dat");
  // A plain file called mods is enough; the test does not ask for a folder.
  put(root / "mods-file" / "mods");
  put(root / "other" / "config.txt");
  put(root / "a-file");
  fs::path instance = data() / "CorvaneLauncher" / "instances" / "i" / "minecraft";
  put(instance / "options.txt");
  put(data() / "CorvaneLauncher" / "options.txt");
  // This link leads into the launcher's data and must be refused, so links have to be resolved
  // before the place is judged. The next link shows that being a link is no reason to refuse.
  fs::create_directory_symlink(instance, root / "into-data");
  fs::create_directory_symlink(root / "saves-only", root / "link");
  // The relative paths below are resolved against the working directory, so it has to be the root
  // where they were made.
  ASSERT_EQ(::chdir(root.c_str()), 0);
  // "g" and "x/g" are refused for being too short, with one and two components, while "x/y/g" with
  // three passes. The absolute path to the same g passes too.
  struct Case {
    fs::path path;
    bool expected;
  } cases[] = {
      {"/", false},
      {"g", false},  // one component
      {"x/g", false},
      {"x/y/g", true},
      {root / "g", true},
      {root / "saves-only", true},
      {root / "mods-file", true},
      {root / "other", false},
      {root / "a-file", false},
      {root / "missing", false},
      {instance, false},
      {data() / "CorvaneLauncher", false},
      {root / "into-data", false},
      {root / "link", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_game_folder(c.path), c.expected);
  }
}

}  // namespace
}  // namespace cv::imports
