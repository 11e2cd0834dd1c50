// Disk use: sizes without following links, the report, the versions no
// instance needs, and clearing logs, cache and versions into the Trash.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"
#include "packs/install.hpp"
#include "platform/trash.hpp"
#include "storage/commands.hpp"
#include "storage/usage.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/outcome.hpp"
#include "support/temp_env.hpp"

namespace cv::storage {
namespace {

namespace fs = std::filesystem;

// Each test gets its own TempEnv, and the paths are reset before and after it, so no test works
// with folders looked up under another one's environment. The helpers write real instance records
// and version files, which the storage code then finds by its own scan.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override { reset_paths_for_tests(); }
  void TearDown() override { reset_paths_for_tests(); }

  // Saved with created = newest, so scan_instances lists higher values first.
  mc::Instance add_instance(const std::string& id, std::uint64_t newest, const std::string& version = "",
                        const std::string& profile = "", const std::string& dev = "") {
    mc::Instance instance;
    instance.id = id;
    instance.name = "Name of " + id;
    instance.version = version;
    instance.profile = profile;
    instance.dev = dev;
    instance.created = newest;
    EXPECT_TRUE(mc::save_instance(instance));
    return instance;
  }
  // This and folder() take the result without checking it, so the id must be one that game_dir and
  // instance_dir accept.
  fs::path game(const std::string& id) { return *mc::game_dir(id); }
  fs::path folder(const std::string& id) { return *instance_dir(id); }
  // The record lies in the instance's folder and so counts in its total. Tests add its real size
  // because its length depends on the saved fields.
  std::uint64_t record_size(const std::string& id) {
    return fs::file_size(folder(id) / "instance.json");
  }
  fs::path versions() { return versions_dir(); }
  // Writes name/name.json, the layout in which a version is looked up. Without a parent the file
  // is an empty object, so the chain of inheritance ends there.
  void add_version(const std::string& name, const std::string& inherits = "") {
    test::write_file(versions() / name / (name + ".json"),
                     inherits.empty() ? "{}" : R"({"inheritsFrom": ")" + inherits + "\"}");
  }

  test::TempEnv env;
};

TEST_F(Storage, DirSizeCountsBytesAndNeverFollowsLinks) {
  const fs::path root = env.root() / "measured";
  test::write_file(root / "a.txt", "12345");
  test::write_file(root / "deep" / "er" / "b.txt", "123");
  // The size that counts is the file's length, not the disk blocks it fills. Three billion is more
  // than a signed 32-bit number holds, and the seven billion outside the folder is more than an
  // unsigned one holds, so following a link to it would show at once.
  test::write_sparse_file(root / "sparse.bin", 3'000'000'000);
  test::write_sparse_file(env.root() / "large.bin", 7'000'000'000);
  fs::create_symlink(env.root() / "large.bin", root / "to-large");
  // The target is resolved from the folder "deep", so this link leads back to the root, and a walk
  // that followed it would go round in circles.
  fs::create_directory_symlink("..", root / "deep" / "loop");
  fs::create_directory_symlink(env.root(), root / "to-everything");
  fs::create_directories(root / "empty");
  // Deep enough that a walk recursing per level would use a fair part of its stack.
  fs::path nested = root / "n";
  fs::create_directory(nested);
  // The path grows with each step, so it ends as the deepest folder, where the seven-byte file
  // proves that the walk gets all the way down.
  for (int level = 0; level < 1000; ++level) fs::create_directory(nested /= "n");
  test::write_file(nested / "bottom.txt", "1234567");
  fs::create_symlink(root, env.root() / "link-to-root");

  // The root comes to 3,000,000,015 bytes. A path that is itself a link measures 0 even when it
  // leads to the root, and so does a missing path, without an error.
  struct Case {
    fs::path path;
    std::uint64_t size;
  } cases[] = {
      {root, 5 + 3 + 3'000'000'000 + 7},
      {root / "a.txt", 5},
      {root / "sparse.bin", 3'000'000'000},
      {root / "deep", 3},
      {root / "empty", 0},
      {root / "to-large", 0},
      {env.root() / "link-to-root", 0},
      {root / "missing", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dir_size(c.path), c.size) << c.path;
}

// dir_sizes gives a total for the root and a size for each listed part. The parts cover the
// awkward kinds: a file, a deeply nested folder, a link, a missing path and a folder outside the
// root.
TEST_F(Storage, PartsOfOneWalkMeasureAsTheyWouldAlone) {
  const fs::path root = env.root() / "instance";
  test::write_file(root / "game" / "mods" / "a.jar", std::string(10, 'a'));
  test::write_file(root / "game" / "mods" / "sub" / "b.jar", std::string(20, 'b'));
  test::write_file(root / "game" / "logs", std::string(30, 'l'));  // a file, not a folder
  test::write_file(root / "game" / "saves" / "w" / "deep" / "r.mca", std::string(40, 'r'));
  test::write_file(root / "game" / "options.txt", std::string(50, 'o'));
  test::write_file(root / "backups" / "b.zip", std::string(60, 'z'));
  test::write_file(env.root() / "elsewhere" / "run" / "x", std::string(70, 'x'));
  // The link's target is counted once, as "backups". Followed, it would add another 60 to the
  // total.
  fs::create_directory_symlink(root / "backups", root / "game" / "linked");
  const std::vector<fs::path> parts = {
      root / "game" / "mods", root / "game" / "logs",   root / "game" / "saves" / "w" / "deep",
      root / "backups",       root / "game" / "linked", root / "game" / "missing",
      env.root() / "elsewhere" / "run"};
  auto sizes = dir_sizes(root, parts);
  EXPECT_EQ(sizes.total, dir_size(root));
  // options.txt adds 50 to the total without belonging to a part, and the 70 bytes outside the
  // root belong to a part without adding to the total of 210.
  EXPECT_EQ(sizes.total, 10u + 20 + 30 + 40 + 50 + 60);
  ASSERT_EQ(sizes.parts.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(sizes.parts[i], dir_size(parts[i])) << parts[i];
  // Sizes come in the order the parts were given. They are also spelled out in numbers, since the
  // comparison with dir_size alone would miss a mistake both functions share.
  EXPECT_EQ(sizes.parts, (std::vector<std::uint64_t>{30, 30, 40, 60, 0, 0, 70}));
}

// The whole reply is compared as text, which fixes the names and the order of the keys. The
// instance holds nothing but its record, so that file's size is its total while each category is
// 0.
TEST_F(Storage, ReportKeysComeInByteOrder) {
  add_instance("box", 1);
  auto reply = storage_usage();
  ASSERT_TRUE(reply);
  const std::string size = std::to_string(record_size("box"));
  EXPECT_EQ(ordered_json(*reply).dump(),
            R"({"assets":0,"cache":0,"instances":[{"backups":0,"id":"box","logs":0,"mods":0,)"
            R"("name":"Name of box","screenshots":0,"total":)" + size +
                R"(,"worlds":0}],"java":0,"libraries":0,"logs":0,"unused":[],"unusedSize":0,)"
                R"("versions":0})");
}

// The file sizes are chosen so that a sum shows which files went into it. Mods are 100 + 1 + 20 +
// 3 = 124, so disabled mods, resource packs and shader packs count as mods. Screenshots are 60 + 7
// with replays, and logs are 8 + 9 with crash reports. options.txt is in the total only.
TEST_F(Storage, EachInstanceIsMeasuredByItsFolders) {
  add_instance("big", 3);
  add_instance("twin-b", 2);
  add_instance("twin-a", 1);
  const fs::path project = env.root() / "project";
  add_instance("dev", 4, "", "", project.string());
  struct File {
    fs::path path;
    std::uint64_t size;
  } files[] = {
      {game("big") / "mods" / "a.jar", 100},
      {game("big") / "mods" / "a.jar.disabled", 1},
      {game("big") / "resourcepacks" / "r.zip", 20},
      {game("big") / "shaderpacks" / "s.zip", 3},
      {game("big") / "saves" / "World" / "level.dat", 400},
      {folder("big") / "backups" / "World" / "1-2.zip", 5000},
      {game("big") / "screenshots" / "a.png", 60},
      {game("big") / "replays" / "r.mcpr", 7},
      {game("big") / "logs" / "latest.log", 8},
      {game("big") / "crash-reports" / "c.txt", 9},
      {game("big") / "options.txt", 10},
      {game("twin-a") / "mods" / "x.jar", 50},
      {game("twin-b") / "mods" / "y.jar", 50},
      {project / "run" / "saves" / "W" / "level.dat", 30},
      {project / "run" / "logs" / "latest.log", 4},
  };
  for (const auto& f : files) test::write_file(f.path, std::string(f.size, 'x'));
  // Equal totals: the twins' records are the same length.
  ASSERT_EQ(record_size("twin-a"), record_size("twin-b"));

  auto usage = measure_storage();
  ASSERT_EQ(usage.instances.size(), 4u);
  // The list goes by total, largest first. "dev" is the newest instance but comes last, because
  // its total is just its record.
  const auto& big = usage.instances[0];
  EXPECT_EQ(big.id, "big");
  EXPECT_EQ(big.name, "Name of big");
  EXPECT_EQ(big.total, 100 + 1 + 20 + 3 + 400 + 5000 + 60 + 7 + 8 + 9 + 10 + record_size("big"));
  EXPECT_EQ(big.mods, 124u);
  EXPECT_EQ(big.worlds, 400u);
  EXPECT_EQ(big.backups, 5000u);
  EXPECT_EQ(big.screenshots, 67u);
  EXPECT_EQ(big.logs, 17u);
  // Ties keep the instance list's order: twin-b was made later, so it comes first.
  EXPECT_EQ(usage.instances[1].id, "twin-b");
  EXPECT_EQ(usage.instances[2].id, "twin-a");
  // A development instance's game folders are its project's "run" folder,
  // which its own folder doesn't hold.
  const auto& dev = usage.instances[3];
  EXPECT_EQ(dev.id, "dev");
  EXPECT_EQ(dev.total, record_size("dev"));
  EXPECT_EQ(dev.worlds, 30u);
  EXPECT_EQ(dev.logs, 4u);
  // The overall figure adds up the instances' logs, including those in the project folder that
  // dev's own total leaves out.
  EXPECT_EQ(usage.logs, 17u + 4u);
}

// A version is in use if an instance names it as version or profile, or if it is the direct parent
// of one so named. "quilt" names quilt-1.19, which keeps fabric-1.19 but not that one's parent, so
// 1.19 is unused.
TEST_F(Storage, SharedFoldersAndUnusedVersions) {
  add_instance("fabric", 2, "1.21", "fabric-loader-1.21");
  add_instance("plain", 1, "1.20.1");
  add_version("1.21");
  add_version("fabric-loader-1.21", "1.21");
  add_version("1.20.1");
  // Named only by the parent of a version an instance names: two steps away.
  add_version("quilt-1.19", "fabric-1.19");
  add_version("fabric-1.19", "1.19");
  add_version("1.19");
  add_instance("quilt", 0, "", "quilt-1.19");
  add_version("old");
  test::write_file(versions() / "old" / "old.jar", std::string(1000, 'j'));
  test::write_file(versions() / "version_manifest.json", "{}");  // a file, never unused
  // "../x" from instance.json must not read a version file outside "versions".
  add_instance("escape", 0, "../evil");
  test::write_file(data_dir() / "evil.json", R"({"inheritsFrom": "kept-by-escape"})");
  add_version("kept-by-escape");
  // These four sizes differ by one byte each, so a folder reported under the wrong name would be
  // noticed.
  test::write_file(libraries_dir() / "l.jar", std::string(11, 'l'));
  test::write_file(assets_dir() / "a", std::string(12, 'a'));
  test::write_file(runtime_dir() / "java", std::string(13, 'r'));
  test::write_file(cache_dir() / "c", std::string(14, 'c'));

  std::vector<mc::Instance> listed;
  for (auto& one : mc::scan_instances()) listed.push_back(one.instance);
  std::vector<std::string> unused;
  for (const auto& path : unused_versions(listed)) {
    EXPECT_EQ(path.parent_path(), versions());
    unused.push_back(path.filename().string());
  }
  std::ranges::sort(unused);  // the folder's listing order is the file system's
  // kept-by-escape being unused is the proof that evil.json was not read: its inheritsFrom would
  // have kept that version.
  EXPECT_EQ(unused, (std::vector<std::string>{"1.19", "kept-by-escape", "old"}));

  auto usage = measure_storage();
  std::ranges::sort(usage.unused);
  EXPECT_EQ(usage.unused, unused);
  EXPECT_EQ(usage.unusedSize, dir_size(versions() / "1.19") + dir_size(versions() / "old") +
                                  dir_size(versions() / "kept-by-escape"));
  EXPECT_EQ(usage.versions, dir_size(versions()));
  // The versions figure covers the whole folder, with the versions in use and the manifest file,
  // so it must be larger than the unused part.
  EXPECT_GT(usage.versions, usage.unusedSize);
  EXPECT_EQ(usage.libraries, 11u);
  EXPECT_EQ(usage.assets, 12u);
  EXPECT_EQ(usage.java, 13u);
  EXPECT_EQ(usage.cache, 14u);
}

// Instances share versions: each named version file is opened once per
// look, however many instances name it (counted by inotify's open events).
TEST_F(Storage, EachVersionFileIsReadOncePerLook) {
  add_version("1.21");
  add_version("fabric-loader-1.21", "1.21");
  std::vector<mc::Instance> instances;
  for (int n = 0; n < 30; ++n)
    instances.push_back(add_instance("i" + std::to_string(n), 0, "1.21", "fabric-loader-1.21"));
  // Without IN_NONBLOCK the read loop below would wait for ever once the queue is empty; with it,
  // read returns -1 and the loop ends.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const fs::path files[] = {versions() / "1.21" / "1.21.json",
                            versions() / "fabric-loader-1.21" / "fabric-loader-1.21.json"};
  std::map<int, int> opens;  // by watch descriptor
  // The watches start after the files were written, so only opens made by unused_versions are
  // counted. A failed watch returns -1 and would become a key of the map, which the next check
  // looks for.
  for (const auto& file : files) opens[::inotify_add_watch(watch, file.c_str(), IN_OPEN)] = 0;
  ASSERT_FALSE(opens.contains(-1));

  EXPECT_TRUE(unused_versions(instances).empty());
  // Events are read in place from this buffer, so it needs the alignment of inotify_event.
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      ++opens[event->wd];
      // An event is followed by len bytes of name, so the step to the next one has to include
      // them.
      at += sizeof(inotify_event) + event->len;
    }
  ::close(watch);
  for (const auto& [wd, count] : opens) EXPECT_EQ(count, 1) << "watch " << wd;
}

// No version file is needed to count as a version: a folder without one is listed, and so is a
// link to a folder. With no instance to name them, even 1.21 goes on the list.
TEST_F(Storage, WithoutInstancesEveryVersionFolderIsUnused) {
  add_version("1.21");
  add_version("b1.7.3");
  fs::create_directories(versions() / "folder-only");
  fs::create_directory_symlink(versions() / "1.21", versions() / "linked");
  auto usage = measure_storage();
  EXPECT_TRUE(usage.instances.empty());
  EXPECT_EQ(usage.logs, 0u);
  std::ranges::sort(usage.unused);
  EXPECT_EQ(usage.unused, (std::vector<std::string>{"1.21", "b1.7.3", "folder-only", "linked"}));
}

// Clearing works on the direct entries of the log folders: "debug" goes as one item with its
// contents. latest.log and the folders themselves stay.
TEST_F(Storage, CleaningLogsKeepsLatestLogAndTheFolders) {
  add_instance("one", 2);
  add_instance("two", 1);
  add_instance("quiet", 0);
  test::write_file(game("one") / "logs" / "latest.log", "now");
  test::write_file(game("one") / "logs" / "2024-01-01-1.log.gz", std::string(100, 'z'));
  test::write_file(game("one") / "logs" / "debug" / "d.log", std::string(10, 'd'));
  test::write_file(game("one") / "crash-reports" / "crash.txt", std::string(7, 'c'));
  test::write_file(game("two") / "logs" / "refused.log", std::string(1000, 'r'));
  test::write_file(game("quiet") / "logs" / "latest.log", "only this");
  test::FakeTrash trash(env.root() / "bin");
  // An item the Trash turns down doesn't make the whole clean-up fail. It stays where it is, and
  // its 1000 bytes are missing from the answer of 117.
  trash.refuse(game("two") / "logs" / "refused.log");

  auto cleared = storage_clean("logs");
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_EQ(*cleared, 100u + 10u + 7u);
  auto gone = trash.trashed();
  std::ranges::sort(gone);
  EXPECT_EQ(gone, (std::vector<fs::path>{game("one") / "crash-reports" / "crash.txt",
                                         game("one") / "logs" / "2024-01-01-1.log.gz",
                                         game("one") / "logs" / "debug"}));
  // The index follows the order of trashing while the list is now sorted, which does no harm
  // because each index is checked.
  for (std::size_t n = 0; n < gone.size(); ++n) EXPECT_TRUE(fs::exists(trash.in_bin(n)));
  EXPECT_EQ(test::tree(game("one")),
            (std::set<std::string>{"logs/", "logs/latest.log", "crash-reports/"}));
  EXPECT_TRUE(fs::exists(game("two") / "logs" / "refused.log"));
  EXPECT_TRUE(fs::exists(game("quiet") / "logs" / "latest.log"));
  // What is left is a latest.log in two instances and the refused file, so a second run clears 0
  // bytes and is still a success.
  EXPECT_EQ(test::outcome(storage_clean("logs")), "0");
}

// Links the player made: a linked log folder is left as it is, a link inside
// one goes as one item, the link itself, whatever it leads to.
TEST_F(Storage, CleaningNeverEntersALink) {
  add_instance("one", 1);
  const fs::path elsewhere = env.root() / "elsewhere";
  test::write_file(elsewhere / "logs" / "old.log", std::string(100, 'o'));
  test::write_file(elsewhere / "outside.txt", std::string(1000, 'x'));
  fs::create_directories(game("one"));
  fs::create_directory_symlink(elsewhere / "logs", game("one") / "logs");
  test::write_file(game("one") / "crash-reports" / "crash.txt", std::string(7, 'c'));
  fs::create_symlink(elsewhere / "outside.txt", game("one") / "crash-reports" / "linked.txt");
  fs::create_directory_symlink(elsewhere, game("one") / "crash-reports" / "linked-folder");
  test::FakeTrash trash(env.root() / "bin");

  // The linked folder still counts as a log folder for the sizes.
  EXPECT_EQ(log_folders({*mc::load_instance("one")}),
            (std::vector<fs::path>{game("one") / "logs", game("one") / "crash-reports"}));
  // Only crash.txt adds to the answer. The two links go to the Trash at size 0, so neither the
  // 1000 bytes nor the folder behind them is counted.
  EXPECT_EQ(test::outcome(storage_clean("logs")), "7");
  auto gone = trash.trashed();
  std::ranges::sort(gone);
  EXPECT_EQ(gone, (std::vector<fs::path>{game("one") / "crash-reports" / "crash.txt",
                                         game("one") / "crash-reports" / "linked-folder",
                                         game("one") / "crash-reports" / "linked.txt"}));
  // The folder the links led to keeps all its files, the one behind the linked log folder
  // included.
  EXPECT_EQ(test::tree(elsewhere), (std::set<std::string>{"logs/", "logs/old.log", "outside.txt"}));
  EXPECT_TRUE(fs::is_symlink(game("one") / "logs"));
}

TEST_F(Storage, CleaningCacheAndVersions) {
  add_instance("one", 1, "1.21");
  add_version("1.21");
  add_version("1.8.9");
  test::write_file(versions() / "1.8.9" / "1.8.9.jar", std::string(50, 'j'));
  test::FakeTrash trash(env.root() / "bin");

  // A missing cache folder and an empty one both answer 0 and are no error.
  EXPECT_EQ(test::outcome(storage_clean("cache")), "0");  // no cache folder
  fs::create_directories(cache_dir());
  EXPECT_EQ(test::outcome(storage_clean("cache")), "0");
  test::write_file(cache_dir() / "modpacks" / "p.mrpack", std::string(30, 'p'));
  test::write_file(cache_dir() / "manifest.json", std::string(5, 'm'));
  EXPECT_EQ(test::outcome(storage_clean("cache")), "35");
  // The contents go, 30 + 5 bytes, but the cache folder itself stays.
  EXPECT_TRUE(fs::is_directory(cache_dir()));
  EXPECT_TRUE(fs::is_empty(cache_dir()));

  // Measured beforehand, because the folder is no longer there once the clean-up has run.
  const std::uint64_t old_size = dir_size(versions() / "1.8.9");
  EXPECT_EQ(test::outcome(storage_clean("versions")), std::to_string(old_size));
  EXPECT_FALSE(fs::exists(versions() / "1.8.9"));
  EXPECT_TRUE(fs::exists(versions() / "1.21"));
  // The fake Trash still lists the cache items from above, so the version is looked up as the last
  // entry.
  EXPECT_EQ(trash.trashed().back(), versions() / "1.8.9");
  EXPECT_TRUE(fs::exists(trash.in_bin(trash.trashed().size() - 1) / "1.8.9.jar"));
}

TEST_F(Storage, ARunningGameLeavesOnlyTheCacheToClear) {
  add_instance("idle", 2);
  add_instance("playing", 1);
  test::write_file(game("idle") / "logs" / "old.log", "x");
  test::write_file(cache_dir() / "c", "cc");
  add_version("unused");
  test::FakeTrash trash(env.root() / "bin");
  mc::add_running_game({"playing", 4242});
  // The running game is checked before the name, so even the unknown "everything" is told to close
  // Minecraft. The cache is the exception and answers with its two bytes.
  struct Case {
    const char* what;
    const char* answer;
  } cases[] = {
      {"logs", "Close Minecraft first."},
      {"versions", "Close Minecraft first."},
      {"everything", "Close Minecraft first."},
      {"cache", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::outcome(storage_clean(c.what)), c.answer) << c.what;
  EXPECT_EQ(trash.trashed(), std::vector<fs::path>{cache_dir() / "c"});
  mc::remove_running_game("playing");
  // Names must match exactly: a capital letter, an empty name or a trailing space is refused. Only
  // now that no game runs does this sentence come up.
  for (const char* what : {"Logs", "", "cache "})
    EXPECT_EQ(test::outcome(storage_clean(what)), "Nothing to clear there.") << what;
}

// The sentence expected for each known target while a busy mark is held and no game is running.
constexpr const char* kCleanLater = "Something is still under way. Clean up once it's done.";

// A job getting an instance ready uses what each clean-up would take: nothing
// is cleared while one holds its mark, whichever instance it is, nor while a
// new pack is set up before its instance exists.
TEST_F(Storage, NothingIsClearedWhileAnInstanceGetsReady) {
  add_instance("idle", 2);
  add_instance("new", 1, "1.21");
  test::write_file(game("idle") / "logs" / "old.log", "x");
  test::write_file(cache_dir() / "installers" / "forge-installer.jar", "cc");
  add_version("1.21");
  add_version("fabric-loader-0.16.9-1.21", "1.21");  // being installed, not yet in the record
  test::FakeTrash trash(env.root() / "bin");
  // These are functions, not guards, so each mark is taken inside its own pass of the loop and
  // released at the end of it. The two are never held together.
  const std::function<Result<mc::BusyGuard>()> holders[] = {
      [] { return mc::mark_busy("new", "Getting the game files"); },
      [] { return packs::mark_pack_install("Installing Sky Pack"); },
  };
  for (const auto& hold : holders) {
    auto held = hold();
    ASSERT_TRUE(held);
    SCOPED_TRACE(held->id());
    for (const char* what : {"logs", "cache", "versions"})
      EXPECT_EQ(test::outcome(storage_clean(what)), kCleanLater) << what;
    // An unknown name is refused as such before the busy mark is looked at.
    EXPECT_EQ(test::outcome(storage_clean("dust")), "Nothing to clear there.");
    EXPECT_TRUE(trash.trashed().empty());
    // With both a game running and a mark held, the game's sentence wins.
    mc::add_running_game({"idle", 4242});
    EXPECT_EQ(test::outcome(storage_clean("logs")), "Close Minecraft first.");
    mc::remove_running_game("idle");
  }

  // Once the marks are gone the loader is cleared, since no record names it. This is what would
  // happen in the middle of an install without the mark. 1.21 stays because "new" names it.
  const fs::path loader = versions() / "fabric-loader-0.16.9-1.21";
  const std::uint64_t size = dir_size(loader);
  EXPECT_EQ(test::outcome(storage_clean("versions")), std::to_string(size));
  EXPECT_EQ(trash.trashed(), std::vector<fs::path>{loader});
}

// A job that begins while the items go stops the clean-up before the next
// one, and the answer counts only what went.
TEST_F(Storage, AJobBeginningMidwayStopsTheCleanUp) {
  add_version("first");
  add_version("second");
  test::FakeTrash trash(env.root() / "bin");
  // Declared outside the hook so that the mark lasts until the test ends. Held only inside the
  // hook, it would be gone again before the clean-up looks at the next item.
  std::optional<mc::BusyGuard> job;
  // Setting a new hook returns the one in place, which is how the fake gets wrapped: the
  // replacement still moves each item through it and then starts the job.
  auto fake = platform::set_trash(nullptr);
  platform::set_trash([&](const fs::path& item) {
    int code = fake(item);
    if (!job) job.emplace(*mc::mark_busy("other", "Installing a pack"));
    return code;
  });
  auto cleaned = storage_clean("versions");
  // The hook refers to locals of this test, so the plain fake is put back as soon as the clean-up
  // is over.
  platform::set_trash(fake);
  ASSERT_TRUE(cleaned) << cleaned.error().message;
  ASSERT_EQ(trash.trashed().size(), 1u);
  // Which of the two folders goes first depends on the listing order, so the test names neither
  // and measures the one that arrived in the bin.
  EXPECT_EQ(*cleaned, dir_size(trash.in_bin(0)));
  EXPECT_EQ(test::tree(versions()).size(), 2u) << "one folder and its file stay";
}

}  // namespace
}  // namespace cv::storage
