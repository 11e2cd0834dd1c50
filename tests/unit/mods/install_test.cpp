// Installing catalogue projects end to end against the Modrinth fake: the
// files in the content folder, "content.json", and what was asked for.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "base/paths.hpp"
#include "installed/ledger.hpp"
#include "base/state_files.hpp"
#include "mods/install.hpp"
#include "support/catalogue_case.hpp"
#include "support/files.hpp"

namespace cv::mods {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The tests share one instance, "inst", which plays Minecraft 1.20.1 with fabric; its failures
// name both. Tests that need another kind of instance, or a clean one per row, make their own.
class InstallTest : public test::CatalogueCase {
 protected:
  // The answer of game_dir is dereferenced without a check, so id has to be an instance that
  // exists by then.
  fs::path mods(const std::string& id = "inst") { return *mc::game_dir(id) / "mods"; }
  // A set, so folder comparisons don't depend on the order of the directory. It holds everything
  // found there, which is how leftovers of a failed install would show.
  std::set<std::string> files(const std::string& id = "inst") { return test::tree(mods(id)); }

  // Installs into "inst" from Modrinth with no version pinned and no icon. Tests that need other
  // values call install_project themselves.
  Result<Names> install(const std::string& project, const std::string& kind = "mod",
                        const std::string& title = "", const InstallHooks& hooks = no_backup()) {
    return install_project("inst", "modrinth", project, kind, title, "", std::nullopt, hooks);
  }
  // Static, because a default argument of install() can't call a member that needs an object. A
  // null hook means that no backup is made, while a default InstallHooks has a hook of its own.
  static InstallHooks no_backup() { return {.backup_worlds = nullptr}; }

  installed::ContentLedger ledger() { return installed::load_content_ledger("inst"); }
  // Writes an entry without creating its file. "Old" and "0.9" are markers: if they are still
  // there after an install, the entry was left alone. The ASSERT ends this helper, not the calling
  // test.
  void record(const std::string& key, const std::string& project) {
    ASSERT_TRUE(installed::change_content_ledger("inst", [&](installed::ContentLedger& l) {
      l[key] = {.source = "modrinth", .project = project, .title = "Old", .version = "0.9"};
      return true;
    }));
  }
};

TEST_F(InstallTest, DependenciesDepthFirstTheLastListedFirst) {
  // The expected order is that of a stack. alpha is taken and puts bravo and charlie on it;
  // charlie is on top and adds delta; delta comes next, and bravo is last: a, c, d, b.
  modrinth.add_mod("alpha", "a", {"bravo", "charlie"});
  modrinth.add_mod("bravo", "b");
  modrinth.add_mod("charlie", "c", {"delta"});
  modrinth.add_mod("delta", "d");
  // Asked for by its slug, while the fake knows it by the id alpha. The ledger below must keep the
  // slug as given.
  auto installed = install_project("inst", "modrinth", "alpha-slug", "mod", "My Alpha",
                                   "https://icon/a.png", std::nullopt, no_backup());
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, (Names{"a-1.0.0.jar", "c-1.0.0.jar", "d-1.0.0.jar", "b-1.0.0.jar"}));
  EXPECT_EQ(files(), (std::set<std::string>{"a-1.0.0.jar", "b-1.0.0.jar", "c-1.0.0.jar",
                                             "d-1.0.0.jar"}));
  auto entries = ledger();
  ASSERT_EQ(entries.size(), 4u);
  // The requested project as asked for, with the title and icon given.
  EXPECT_EQ(record_to_json(entries["a-1.0.0.jar"]).dump(),
            R"({"source":"modrinth","project":"alpha-slug","title":"My Alpha","icon":"https://icon/a.png","version":"1.0.0"})");
  // Dependencies by their ids, with the catalogue's title and icon.
  EXPECT_EQ(record_to_json(entries["c-1.0.0.jar"]).dump(),
            R"({"source":"modrinth","project":"charlie","title":"Title of charlie","icon":"https://cdn.modrinth.com/icons/charlie.png","version":"1.0.0"})");
  EXPECT_EQ(test::read_file(mods() / "d-1.0.0.jar"), test::fabric_jar("d"));
}

TEST_F(InstallTest, CyclesAndLongChains) {
  // Each of the two needs the other. A project already taken is not taken again, so the walk ends
  // after two files and not at the limit.
  modrinth.add_mod("ring1", "r1", {"ring2"});
  modrinth.add_mod("ring2", "r2", {"ring1"});
  auto ring = install("ring1");
  ASSERT_TRUE(ring) << ring.error().message;
  EXPECT_EQ(*ring, (Names{"r1-1.0.0.jar", "r2-1.0.0.jar"}));

  // link0 to link44, each needing the next. Counting from 0, the fortieth is link39, and the
  // install stops there. The missing link45, which link44 names, is not reached.
  for (int i = 0; i < 45; ++i)
    modrinth.add_mod("link" + std::to_string(i), "l" + std::to_string(i),
                     {"link" + std::to_string(i + 1)});
  auto chain = install("link0");
  // Reaching the limit is no failure: the chain is cut and what was collected so far is installed.
  ASSERT_TRUE(chain) << chain.error().message;
  ASSERT_EQ(chain->size(), kMaxInstallProjects);
  EXPECT_EQ(chain->back(), "l39-1.0.0.jar");
  // The limit is applied before the next project is looked up, not after.
  EXPECT_EQ(modrinth.count("GET", "/v2/project/link40/version"), 0u);
}

TEST_F(InstallTest, RecordedDependenciesAreLeftAlone) {
  // bravo counts as installed because an entry names its project; neither the entry's key nor a
  // file on disk matches what would be fetched.
  modrinth.add_mod("alpha", "a", {"bravo"});
  modrinth.add_mod("bravo", "b");
  record("b-0.9.jar", "bravo");  // its file is gone: still not fetched again
  auto installed = install("alpha");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, Names{"a-1.0.0.jar"});
  EXPECT_EQ(modrinth.count("GET", "/v2/project/bravo/version"), 0u);
  EXPECT_EQ(ledger()["b-0.9.jar"].version, "0.9");

  // The requested project is always installed, recorded or not.
  auto again = install("bravo");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, Names{"b-1.0.0.jar"});
}

TEST_F(InstallTest, AReinstallDownloadsNothing) {
  modrinth.add_mod("alpha", "a");
  ASSERT_TRUE(install("alpha"));
  // downloads() counts from the start of the test and not per install, so it must still be 1 after
  // the second one and becomes 2 after the third.
  EXPECT_EQ(modrinth.downloads(), 1u);
  record("a-1.0.0.jar", "alpha");  // a stale entry under the same name
  auto again = install("alpha");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, Names{"a-1.0.0.jar"});
  EXPECT_EQ(modrinth.downloads(), 1u);
  // The file on disk is reused, but its entry is written afresh: "0.9" and "Old" from the line
  // above are both gone.
  EXPECT_EQ(ledger()["a-1.0.0.jar"].version, "1.0.0");
  EXPECT_EQ(ledger()["a-1.0.0.jar"].title, "Title of alpha");

  // A file of another length is fetched again over it.
  test::write_file(mods() / "a-1.0.0.jar", "short");
  ASSERT_TRUE(install("alpha"));
  EXPECT_EQ(modrinth.downloads(), 2u);
  EXPECT_EQ(test::read_file(mods() / "a-1.0.0.jar"), test::fabric_jar("a"));
}

TEST_F(InstallTest, OlderFilesOfTheProjectGo) {
  // What goes is decided by the ledger's project. The entry a-0.9.jar takes its .disabled twin
  // along, since both share one key. The twin of the new file, a-1.0.0.jar.disabled, stays, and so
  // does other.jar, whose entry names another project.
  modrinth.add_mod("alpha", "a");
  test::write_file(mods() / "a-0.9.jar", "old");
  test::write_file(mods() / "a-0.9.jar.disabled", "old, switched off");
  test::write_file(mods() / "a-1.0.0.jar.disabled", "the player's own copy");
  test::write_file(mods() / "other.jar", "someone else's");
  record("a-0.9.jar", "alpha");
  record("other.jar", "other");
  // A key read from disk that is no file name never becomes a path.
  test::write_file(*mc::game_dir("inst") / "outside.jar", "outside");
  record("../outside.jar", "alpha");

  auto installed = install("alpha");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(files(), (std::set<std::string>{"a-1.0.0.jar", "a-1.0.0.jar.disabled", "other.jar"}));
  EXPECT_TRUE(fs::exists(*mc::game_dir("inst") / "outside.jar"));
  auto entries = ledger();
  // Two of the three earlier entries are gone, a-0.9.jar and ../outside.jar; the second loses its
  // entry while its file stays. With the new one added, two remain.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["a-1.0.0.jar"].version, "1.0.0");
  EXPECT_EQ(entries["other.jar"].project, "other");
}

// alpha needs bravo, whose jar is mod id "b". What the install replaces
// (older recorded files, enabled unrecorded copies of alpha) provides
// nothing; a jar that stays provides b whether or not content.json names it,
// but switched off it provides nothing.
TEST_F(InstallTest, WhatTheRequestedModReplacesProvidesNothing) {
  modrinth.add_mod("alpha", "a", {"bravo"});
  modrinth.add_mod("bravo", "b");
  // A jar of alpha's own mod that also provides b. If it counted as staying, bravo would be taken
  // for satisfied and left out, and then removing this jar would leave alpha without b.
  const std::string a_providing_b = test::fabric_jar("a", {}, {"b"});
  struct Case {
    std::string what;
    std::map<std::string, std::string> jars;  // file and bytes in "mods" before
    std::map<std::string, std::string> ledger;  // key and project recorded before
    // The answer in install order. It can be shorter than the folder's list, because jars that
    // were there before and stay are not in it.
    Names answer;
    std::set<std::string> files;
  } cases[] = {
      {"an older recorded alpha", {{"a-0.9.jar", a_providing_b}}, {{"a-0.9.jar", "alpha"}},
       {"a-1.0.0.jar", "b-1.0.0.jar"}, {"a-1.0.0.jar", "b-1.0.0.jar"}},
      {"an unrecorded copy of alpha, switched on; a switched-off one is the player's",
       {{"a-old.jar", a_providing_b}, {"a-older.jar.disabled", a_providing_b}}, {},
       {"a-1.0.0.jar", "b-1.0.0.jar"}, {"a-1.0.0.jar", "a-older.jar.disabled", "b-1.0.0.jar"}},
      {"the player's switched-off twin of the new file stays",
       {{"a-1.0.0.jar.disabled", a_providing_b}}, {},
       {"a-1.0.0.jar", "b-1.0.0.jar"}, {"a-1.0.0.jar", "a-1.0.0.jar.disabled", "b-1.0.0.jar"}},
      {"an unrecorded jar of another mod", {{"lib.jar", test::fabric_jar("lib", {}, {"b"})}}, {},
       {"a-1.0.0.jar"}, {"a-1.0.0.jar", "lib.jar"}},
      {"a recorded jar of another project", {{"b-0.5.jar", test::fabric_jar("b")}},
       {{"b-0.5.jar", "other"}}, {"a-1.0.0.jar"}, {"a-1.0.0.jar", "b-0.5.jar"}},
      {"a switched-off jar of bravo's mod", {{"b-0.5.jar.disabled", test::fabric_jar("b")}}, {},
       {"a-1.0.0.jar", "b-1.0.0.jar"}, {"a-1.0.0.jar", "b-0.5.jar.disabled", "b-1.0.0.jar"}},
      {"bravo's own file in place, unrecorded", {{"b-1.0.0.jar", test::fabric_jar("b")}}, {},
       {"a-1.0.0.jar", "b-1.0.0.jar"}, {"a-1.0.0.jar", "b-1.0.0.jar"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance for each row, row1 to row7, so that neither files nor entries of one row
    // can satisfy bravo in the next.
    const std::string id = "row" + std::to_string(++n);
    make_instance(id, "fabric");
    for (const auto& [file, bytes] : c.jars) test::write_file(mods(id) / file, bytes);
    ASSERT_TRUE(installed::change_content_ledger(id, [&](installed::ContentLedger& l) {
      for (const auto& [key, project] : c.ledger)
        l[key] = {.source = "modrinth", .project = project};
      return true;
    }));
    auto installed =
        install_project(id, "modrinth", "alpha", "mod", "", "", std::nullopt, no_backup());
    ASSERT_TRUE(installed) << installed.error().message;
    // The last row's b-1.0.0.jar is in place already and is still in the answer, so bravo's own
    // file doesn't count as another provider. In the row with b-0.5.jar, recorded for another
    // project, bravo is left out.
    EXPECT_EQ(*installed, c.answer);
    EXPECT_EQ(files(id), c.files);
  }
}

TEST_F(InstallTest, AFailedDependencyChangesNothing) {
  modrinth.add_mod("alpha", "a", {"bravo", "charlie"});
  modrinth.add_mod("bravo", "b");
  auto charlie = modrinth.add_mod("charlie", "c");
  modrinth.answer(charlie["files"][0]["url"].get<std::string>().substr(24), 500, "");
  test::write_file(mods() / "a-0.9.jar", "old");
  record("a-0.9.jar", "alpha");
  const fs::path ledger_file = *instance_dir("inst") / "content.json";
  // The raw bytes are compared, which would also catch an entry that was removed and put back in
  // another form.
  const std::string before = test::read_file(ledger_file);
  const auto before_files = files();

  auto installed = install("alpha");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message,
            "Could not download https://cdn.modrinth.com/data/charlie/versions/charliev1/"
            "c-1.0.0.jar (HTTP 500 Internal Server Error)");
  EXPECT_EQ(files(), before_files);  // no new file, no temporary one, the old one kept
  EXPECT_EQ(test::read_file(ledger_file), before);
}

TEST_F(InstallTest, WhatEndsAnInstallAndWhatDropsADependency) {
  // Four dependencies that can't be installed, for different reasons: one unknown, one made for
  // 1.19.2, one with an invalid id and one with a path as its file name. The last of them ends the
  // install; the other three are tried again without it on bravo, where they are dropped silently.
  modrinth.add_mod("alpha", "a", {"gone", "nofit", "bad id!", "evil"});
  modrinth.add_project({.id = "nofit", .slug = "nofit", .title = "No fit"});
  modrinth.add_version({.id = "nofit1", .project_id = "nofit", .version_number = "1",
                        .game_versions = {"1.19.2"},
                        .files = {{.filename = "nofit.jar", .content = "x"}}});
  modrinth.add_project({.id = "evil", .slug = "evil", .title = "Evil"});
  modrinth.add_version({.id = "evil1", .project_id = "evil", .version_number = "1",
                        .files = {{.filename = "../evil.jar", .content = "x"}}});
  // A dependency whose file name is refused ends the install, like the requested one's.
  auto refused = install("alpha");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Refused the file name ../evil.jar.");
  EXPECT_TRUE(files().empty());

  modrinth.add_mod("bravo", "b", {"gone", "nofit", "bad id!"});
  auto dropped = install("bravo");
  ASSERT_TRUE(dropped) << dropped.error().message;
  EXPECT_EQ(*dropped, Names{"b-1.0.0.jar"});

  // What was dropped as a dependency ends the install when it is the requested project: "gone",
  // "nofit" and "bad id!" come back here, each with a message of its own.
  struct Case {
    std::string instance, project, kind, message;
  } cases[] = {
      {"missing", "alpha", "mod", "That instance no longer exists."},
      {"inst", "alpha", "mods", "Unknown kind of content."},
      {"inst", "bad id!", "mod", "That project id isn't valid."},
      {"inst", "gone", "mod", "Modrinth doesn't have that project."},
      {"inst", "nofit", "mod", "Nothing for Minecraft 1.20.1 with fabric yet."},
      {"inst", "evil", "mod", "Refused the file name ../evil.jar."},
  };
  for (const auto& c : cases) {
    int backups = 0;
    // The comma counts the call and then gives 0u as the hook's result.
    InstallHooks counting{.backup_worlds = [&](std::string_view) { return ++backups, 0u; }};
    // The four rows with a real instance and kind "mod" expect one backup, even "bad id!". The
    // backup therefore comes after the checks of instance and kind but before the project id is
    // looked at.
    auto got = install_project(c.instance, "modrinth", c.project, c.kind, "", "", std::nullopt,
                               counting);
    ASSERT_FALSE(got) << c.project;
    EXPECT_EQ(got.error().message, c.message);
    // Nothing is backed up for an instance that is gone or a kind that is none.
    EXPECT_EQ(backups, c.instance == "missing" || c.kind != "mod" ? 0 : 1) << c.message;
  }
  // Counted again here, as the rows above have already sent requests. A CurseForge install without
  // a key must not fall back to Modrinth.
  const auto requests = modrinth.server().requests().size();
  auto curseforge = install_project("inst", "curseforge", "238222", "mod", "", "", std::nullopt,
                                    no_backup());
  EXPECT_EQ(curseforge.error().message,
            "CurseForge isn't available in this version of the launcher yet.");
  EXPECT_EQ(modrinth.server().requests().size(), requests);
}

TEST_F(InstallTest, TheDevelopmentClientCarriesFabricApi) {
  // The third argument is a project folder and makes this a development instance; its mods go to
  // run/mods below that folder, as the last check shows.
  make_instance("dev", "fabric", (env.root() / "project").string());
  modrinth.add_mod("B3aC0vNL", "fabric-api");
  modrinth.add_mod("alpha", "a", {"B3aC0vNL"});
  // Refused under its id, its slug and the number alike, so that it can't slip in by another of
  // its names.
  for (const char* project : {"B3aC0vNL", "fabric-api", "306612"}) {
    auto got = install_project("dev", "modrinth", project, "mod", "", "", std::nullopt, no_backup());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Fabric API is already part of the dev client.");
  }
  // As a dependency the same project is passed over without an error, so alpha is installed alone.
  auto alpha = install_project("dev", "modrinth", "alpha", "mod", "", "", std::nullopt, no_backup());
  ASSERT_TRUE(alpha) << alpha.error().message;
  EXPECT_EQ(*alpha, Names{"a-1.0.0.jar"});
  EXPECT_EQ(test::tree(env.root() / "project" / "run" / "mods"),
            std::set<std::string>{"a-1.0.0.jar"});
}

TEST_F(InstallTest, PacksGoToTheirFolderWithoutBackupOrDependencies) {
  modrinth.add_project({.id = "pack", .slug = "pack", .title = "Pack",
                        .project_type = "resourcepack"});
  // The pack names alpha as a dependency, but alpha was not added to the fake. Since dependencies
  // are not followed for packs, this goes unnoticed.
  modrinth.add_version({.id = "pack1", .project_id = "pack", .version_number = "2",
                        .loaders = {"minecraft"},
                        .files = {{.filename = "pack.zip", .content = "zip"}},
                        .dependencies = {{.project_id = "alpha"}}});
  int backups = 0;
  InstallHooks counting{.backup_worlds = [&](std::string_view) { return ++backups, 0u; }};
  auto got = install("pack", "resourcepack", "", counting);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, Names{"pack.zip"});
  EXPECT_EQ(backups, 0);
  EXPECT_TRUE(fs::exists(*mc::game_dir("inst") / "resourcepacks" / "pack.zip"));
  EXPECT_EQ(modrinth.count("GET", "/v2/project/alpha/version"), 0u);
  // No "loaders" for packs: a Fabric instance still finds a pack made for no loader.
  EXPECT_EQ(modrinth.server().requests().front().query, "game_versions=%5B%221.20.1%22%5D");
}

// The backup is called on the install's own thread: it waits there for a
// world another job backs up, and takes the blocking pool only for its zips.
TEST_F(InstallTest, TheBackupRunsFirstAndCannotStopIt) {
  modrinth.add_mod("alpha", "a");
  // A start value that the check below can't accept, so the test also fails if the hook is not
  // called at all.
  std::size_t requests_when_backed_up = 99;
  // The return type has to be written out: the body ends in a throw and returns nothing, so it
  // would otherwise be deduced as void and not fit the hook.
  InstallHooks watching{.backup_worlds = [&](std::string_view id) -> std::uint32_t {
    EXPECT_EQ(id, "inst");
    requests_when_backed_up = modrinth.server().requests().size();
    throw std::runtime_error("the backup crashed");
  }};
  // The hook's exception is caught inside the install; if it got out, it would end this test here.
  auto got = install("alpha", "mod", "", watching);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(requests_when_backed_up, 0u);
  // The stand-in of the backups answers 0 through the default hook.
  EXPECT_TRUE(install("alpha", "mod", "", {}));
}

TEST_F(InstallTest, ASlowCatalogueLeavesTheTitleEmpty) {
  modrinth.add_mod("alpha", "a");
  // This path is the project's own data, from which title and icon come. The version listing has
  // another path and still answers, so the file is installed.
  modrinth.answer("/v2/project/alpha", 429, "");
  auto got = install("alpha");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(ledger()["a-1.0.0.jar"].title, "");
  EXPECT_EQ(ledger()["a-1.0.0.jar"].icon, "");
}

TEST_F(InstallTest, TwoInstallsAtOnceKeepBothEntries) {
  modrinth.add_mod("alpha", "a", {"charlie"});
  modrinth.add_mod("bravo", "b");
  modrinth.add_mod("charlie", "c");
  // The delay keeps both installs waiting on answers for a while, so that they overlap instead of
  // running one after the other.
  modrinth.server().set_delay(std::chrono::milliseconds(20));
  // Atomic, because both threads add to it; each success adds 1.
  std::atomic<int> ok{0};
  std::thread first([&] { ok += install("alpha").has_value(); });
  std::thread second([&] { ok += install("bravo").has_value(); });
  // Both threads must have ended before the ledger is read and before the locals they hold by
  // reference go away.
  first.join();
  second.join();
  EXPECT_EQ(ok, 2);
  auto entries = ledger();
  // alpha, its dependency charlie, and bravo. If one install wrote back a ledger it had read
  // before the other's change, entries would be missing here.
  EXPECT_EQ(entries.size(), 3u);
  for (const char* key : {"a-1.0.0.jar", "b-1.0.0.jar", "c-1.0.0.jar"})
    EXPECT_TRUE(entries.contains(key)) << key;
}

}  // namespace
}  // namespace cv::mods
