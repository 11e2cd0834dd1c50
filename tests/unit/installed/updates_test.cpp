// Finding and applying updates against the Modrinth fake: the main version
// number, which installed files are offered which version, what the requests
// carry, and what update_mods does to the folder and the ledger.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <future>
#include <map>
#include <thread>

#include "installed/commands.hpp"
#include "installed/description.hpp"
#include "installed/ledger.hpp"
#include "installed/listing.hpp"
#include "installed/update_apply.hpp"
#include "installed/updates.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "packs/instance_index.hpp"
#include "support/gate.hpp"
#include "support/catalogue_case.hpp"
#include "support/files.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

// A leading Minecraft number of the same series is passed over, and the first number after it
// counts. So mc1.20.1-0.5.3 gives 0 and 1.20-2.3.4 gives 2 for Minecraft 1.20.1, while 1.20.5 is
// used up whole and leaves no main number. A number too large for 64 bits gives none either:
// 18446744073709551615 is the largest that fits.
TEST(MajorVersionNumber, OnMinecraft1201) {
  struct Case {
    std::string version, minecraft;
    std::optional<std::uint64_t> main;
  } cases[] = {
      {"0.92.2+1.20.1", "1.20.1", 0},
      {"mc1.20.1-0.5.3", "1.20.1", 0},
      {"1.20-2.3.4", "1.20.1", 2},
      {"1.20.1-2.4.1", "1.20.1", 2},
      {"v3.1.0", "1.20.1", 3},
      {"5.0.0-beta.1", "1.20.1", 5},
      {"1.20.5", "1.20.1", std::nullopt},
      {"beta", "1.20.1", std::nullopt},
      {"", "1.20.1", std::nullopt},
      {"...7.", "1.20.1", 7},
      {"1.21-4.0", "1.21", 4},
      {"24w14a-3.0", "24w14a", 24},  // a snapshot's prefix has no "." to pass over with
      {"99999999999999999999.1", "1.20.1", std::nullopt},
      {"18446744073709551615", "1.20.1", 18446744073709551615ull},
      {"Build 12", "1.20.1", 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(major_version_number(c.version, c.minecraft), c.main) << c.version;
}

// Gives the tests below an instance named "inst", which the requests show to be a Fabric one on
// Minecraft 1.20.1, and modrinth, the fake catalogue. A test adds versions to the fake, puts files
// into the game folder and then compares the offers, the requests or the folder.
class Updates : public test::CatalogueCase {
 protected:
  fs::path mods() { return *mc::game_dir("inst") / "mods"; }

  // A version of project on the fake; its one jar holds content.
  json version(const std::string& project, const std::string& id, const std::string& number,
               const std::string& type, const std::string& date, const std::string& file,
               const std::string& content, const std::string& changelog = "") {
    return modrinth.add_version({.id = id, .project_id = project, .version_number = number,
                                 .version_type = type,
                                 .files = {{.filename = file, .content = content}},
                                 .date_published = date, .changelog = changelog});
  }
  // What ties an installed file to a version is its content, as the catalogue is asked by SHA-1. A
  // test therefore passes the same text here as to version(), and the name may differ.
  void install(const std::string& name, const std::string& content) {
    test::write_file(mods() / name, content);
  }
  // Writes each offer as one line, such as "plain-1.jar 1.0.0->2.0.0 big", where "big" stands for
  // a change of the main version number.
  std::vector<std::string> offered() {
    auto infos = check_updates("inst");
    EXPECT_TRUE(infos) << infos.error().message;
    std::vector<std::string> out;
    if (infos)
      for (const auto& i : *infos)
        out.push_back(i.file + " " + i.from + "->" + i.version + (i.big ? " big" : ""));
    // The folder's listing order is the file system's.
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(Updates, WhichVersionIsOffered) {
  // Newest first in each project, as the catalogue lists them.
  version("PLAINaaa", "p2", "2.0.0", "release", "2024-02", "plain-2.jar", "plain two");
  // The main number goes from 1 to 2, which makes this the one offer in the test marked as big.
  version("PLAINaaa", "p1", "1.0.0", "release", "2024-01", "plain-1.jar", "plain one");
  install("plain-1.jar", "plain one");

  // These two have their own version list read.
  modrinth.add_project({.id = "FALLBACK", .slug = "fallback"});
  modrinth.add_project({.id = "NEWESTaa", .slug = "newest"});
  // The newest version is a beta and the installed one a release, so the beta isn't offered. The
  // search goes on to the next release, 1.2.5, instead of giving up.
  version("FALLBACK", "f3", "1.3.0-beta", "beta", "2024-03", "fb-3.jar", "fb beta");
  version("FALLBACK", "f25", "1.2.5", "release", "2024-02", "fb-25.jar", "fb 125");
  version("FALLBACK", "f2", "1.2.0", "release", "2024-01", "fb-2.jar", "fb 120");
  install("fb-2.jar", "fb 120");

  // Whoever runs a beta is offered a newer beta. The file is switched off as well, which doesn't
  // keep it from being checked.
  version("ONBETAaa", "b3", "1.3.0-beta", "beta", "2024-03", "ob-3.jar", "ob beta");
  version("ONBETAaa", "b2", "1.2.0-beta", "beta", "2024-01", "ob-2.jar", "ob old beta");
  install("ob-2.jar.disabled", "ob old beta");

  // The installed file is already the newest release and just a beta is newer, so nothing is
  // offered.
  version("NEWESTaa", "n3", "2.0-beta", "beta", "2024-03", "nw-3.jar", "nw beta");
  version("NEWESTaa", "n2", "1.2.5", "release", "2024-02", "nw-2.jar", "nw release");
  install("nw-2.jar", "nw release");

  // Both versions carry the same date, so 2.0 doesn't count as newer in spite of its number, and
  // nothing is offered.
  version("SAMEDATE", "d2", "2.0", "release", "2024-01", "sd-2.jar", "sd two");
  version("SAMEDATE", "d1", "1.0", "release", "2024-01", "sd-1.jar", "sd one");
  install("sd-1.jar", "sd one");

  // Re-uploaded: the newer version's file is the installed file.
  version("REUPLOAD", "r2", "1.0.1", "release", "2024-02", "ru.jar", "ru bytes");
  version("REUPLOAD", "r1", "1.0.0", "release", "2024-01", "ru.jar", "ru bytes");
  install("ru.jar", "ru bytes");

  // 1.20.1-1.0 has the main number 1, but 1.20.5 reads as a Minecraft version and has none. With
  // nothing to compare, the offer is made without the mark for a big change.
  version("PREFIXED", "x2", "1.20.5", "release", "2024-02", "px-2.jar", "px two");
  version("PREFIXED", "x1", "1.20.1-1.0", "release", "2024-01", "px-1.jar", "px one");
  install("px-1.jar", "px one");

  // No version on the fake has this content, so the file is passed over and the check doesn't
  // fail.
  install("hand-made.jar", "no one knows");

  EXPECT_EQ(offered(), (std::vector<std::string>{
                           "fb-2.jar 1.2.0->1.2.5", "ob-2.jar.disabled 1.2.0-beta->1.3.0-beta",
                           "plain-1.jar 1.0.0->2.0.0 big", "px-1.jar 1.20.1-1.0->1.20.5"}));
}

TEST_F(Updates, WhatTheRequestsCarry) {
  version("PLAINaaa", "p2", "2.0.0", "release", "2024-02", "plain-2.jar", "plain two");
  version("PLAINaaa", "p1", "1.0.0", "release", "2024-01", "plain-1.jar", "plain one");
  install("plain-1.jar", "plain one");
  // The same bytes under a second name: the hash is sent once for each file, so it stands twice in
  // the first request.
  install("copy-of-plain.jar", "plain one");
  test::write_file(*mc::game_dir("inst") / "resourcepacks/pack.zip", "pack");
  test::write_file(*mc::game_dir("inst") / "shaderpacks/shade.zip", "shade");
  ASSERT_TRUE(check_updates("inst"));

  const std::string plain = sha1_hex(as_bytes("plain one"));
  auto updates = modrinth.posted("/v2/version_files/update");
  // One request for each kind that has files, in the order mods, resource packs, shader packs.
  // Each names the loaders of its kind: the instance's own for mods, fixed lists for the two sorts
  // of packs.
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0], json({{"algorithm", "sha1"}, {"game_versions", {"1.20.1"}},
                              {"hashes", {plain, plain}}, {"loaders", {"fabric"}}}));
  EXPECT_EQ(updates[1]["loaders"], json({"minecraft"}));
  EXPECT_EQ(updates[1]["hashes"], json({sha1_hex(as_bytes("pack"))}));
  EXPECT_EQ(updates[2]["loaders"], json({"iris", "optifine", "canvas", "vanilla"}));
  // The identification's lookup, then two per kind, in step order.
  std::vector<std::string> order;
  for (const auto& r : modrinth.server().requests()) order.push_back(r.method + " " + r.path);
  // Comparing the whole list also rules out a further request, for instance one that reads the
  // version list of a project.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "POST /v2/version_files", "GET /v2/projects", "POST /v2/version_files",
                       "POST /v2/version_files/update", "POST /v2/version_files",
                       "POST /v2/version_files/update", "POST /v2/version_files",
                       "POST /v2/version_files/update"}));
}

TEST_F(Updates, CandidateFilesAndChangeLogs) {
  std::string log;
  // Each round adds two characters in three bytes, so a limit counted in bytes and one counted in
  // characters would cut at different places. The 9000 bytes expected below are 3000 rounds, or
  // 6000 characters, and the cut falls between two characters rather than inside the two bytes of
  // one.
  for (int i = 0; i < 3500; ++i) log += "\xC3\xA9" "a";  // 7000 characters, 10500 bytes
  // Neither file is marked as primary, and the first of them is the one to take: second.jar and
  // not third.jar.
  modrinth.add_version({.id = "c2", .project_id = "CHANGEaa", .version_number = "2.0",
                        .files = {{.filename = "second.jar", .content = "s", .primary = false},
                                  {.filename = "third.jar", .content = "t", .primary = false}},
                        .date_published = "2024-02", .changelog = log});
  version("CHANGEaa", "c1", "1.0", "release", "2024-01", "ch-1.jar", "ch one");
  install("ch-1.jar", "ch one");
  auto found = find_updates("inst", scan_content_files(*mc::game_dir("inst")), std::nullopt);
  ASSERT_TRUE(found);
  // Has to hold before front() is used, which is undefined on an empty list.
  ASSERT_EQ(found->size(), 1u);
  const auto& update = found->front();
  EXPECT_EQ(update.filename, "second.jar");
  EXPECT_EQ(update.sha1, sha1_hex(as_bytes("s")));
  EXPECT_EQ(update.size, 1u);
  EXPECT_EQ(update.project, "CHANGEaa");
  EXPECT_EQ(update.changelog.size(), 9000u);
  EXPECT_EQ(update.changelog, log.substr(0, 9000));
}

TEST_F(Updates, VanillaDevAndEmptyInstances) {
  // Nothing is installed yet, and then the catalogue isn't asked at all.
  EXPECT_EQ(offered(), std::vector<std::string>{});
  EXPECT_TRUE(modrinth.server().requests().empty());

  make_instance("plain", "vanilla");
  version("PACKaaaa", "k2", "2", "release", "2024-02", "k2.zip", "k two");
  modrinth.add_version({.id = "k1", .project_id = "PACKaaaa", .version_number = "1",
                        .loaders = {"minecraft"}, .files = {{.filename = "k1.zip", .content = "k one"}},
                        .date_published = "2024-01"});
  // Holds the same bytes as the resource pack below, which the fake knows. A vanilla instance
  // loads no mods, so the file must not lead to a request of its own.
  test::write_file(*mc::game_dir("plain") / "mods/m.jar", "k one");
  test::write_file(*mc::game_dir("plain") / "resourcepacks/k1.zip", "k one");
  auto found = find_updates("plain", scan_content_files(*mc::game_dir("plain")), std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());  // k2 is a Fabric version, not for "minecraft"
  auto posted = modrinth.posted("/v2/version_files/update");
  // A single request, for the resource pack, shows that the jar in mods was left out before asking
  // and not just dropped from the answer.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["loaders"], json({"minecraft"}));

  // The third argument is the folder of a mod project, which makes this an instance for developing
  // a mod.
  make_instance("dev", "fabric", (env.root() / "mymod").string());
  fs::create_directories(*mc::game_dir("dev") / "mods");
  // This project has a newer version just as OTHERaaa has, but in such an instance it is left out
  // of the offers. The second project shows that the other mods are still checked.
  version("B3aC0vNL", "api2", "0.92", "release", "2024-02", "fabric-api-2.jar", "api two");
  version("B3aC0vNL", "api1", "0.91", "release", "2024-01", "fabric-api-1.jar", "api one");
  version("OTHERaaa", "o2", "2", "release", "2024-02", "o2.jar", "o two");
  version("OTHERaaa", "o1", "1", "release", "2024-01", "o1.jar", "o one");
  test::write_file(*mc::game_dir("dev") / "mods/fabric-api-1.jar", "api one");
  test::write_file(*mc::game_dir("dev") / "mods/o1.jar", "o one");
  auto dev = find_updates("dev", scan_content_files(*mc::game_dir("dev")), std::nullopt);
  ASSERT_TRUE(dev);
  ASSERT_EQ(dev->size(), 1u);
  EXPECT_EQ(dev->front().file, "o1.jar");
}

TEST_F(Updates, A429OnTheSecondKindFailsEverything) {
  version("PLAINaaa", "p2", "2.0.0", "release", "2024-02", "plain-2.jar", "plain two");
  version("PLAINaaa", "p1", "1.0.0", "release", "2024-01", "plain-1.jar", "plain one");
  install("plain-1.jar", "plain one");
  test::write_file(*mc::game_dir("inst") / "resourcepacks/pack.zip", "pack");
  // The first call, for the mods, succeeds and would yield an offer for plain-1.jar. The second,
  // for the resource packs, is refused, and the check returns the error instead of the part it
  // already has.
  modrinth.fail_call("/v2/version_files/update", 2, 429);
  EXPECT_EQ(check_updates("inst").error().message,
            "Modrinth asked us to slow down. Try again in a minute.");
  // Two calls and no more: the refused one isn't tried again.
  EXPECT_EQ(modrinth.count("POST", "/v2/version_files/update"), 2u);
}

TEST_F(Updates, CheckUpdatesRecordsWhatItIdentified) {
  modrinth.add_project({.id = "PLAINaaa", .slug = "plain", .title = "Plain", .icon_url = "https://i/p.png"});
  version("PLAINaaa", "p1", "1.0.0", "release", "2024-01", "plain-1.jar", "plain one");
  install("plain-1.jar", "plain one");
  ASSERT_TRUE(check_updates("inst"));
  // The title and the icon come from the project, the version number from the version whose file
  // has the same hash.
  EXPECT_EQ(load_content_ledger("inst")["plain-1.jar"],
            (Entry{"modrinth", "PLAINaaa", "Plain", "https://i/p.png", "1.0.0"}));
  // Identification failing is no failure of the check.
  fs::remove(*instance_dir("inst") / "content.json");
  // The first call to this address in a check belongs to the identification, and the later one to
  // the search for updates. So just the recording fails here: the check still succeeds, and the
  // ledger removed above isn't written again.
  modrinth.fail_call("/v2/version_files", 1, 503);
  EXPECT_TRUE(check_updates("inst"));
  EXPECT_FALSE(fs::exists(*instance_dir("inst") / "content.json"));
}

class UpdateMods : public Updates {
 protected:
  // Takes in everything below mods, so a download left behind under a temporary name would break
  // the comparisons made with it.
  std::set<std::string> listing() { return test::tree(mods()); }
};

TEST_F(UpdateMods, ReplacesInPlaceAndUnderNewNames) {
  // The new versions hold real jars, because the title of a mod without a ledger entry is read
  // from the new file.
  const std::string sodium2 = test::fabric_jar("sodium2");
  version("SODIUMaa", "s2", "2.0", "release", "2024-02", "sodium.jar", sodium2);
  version("SODIUMaa", "s1", "1.0", "release", "2024-01", "sodium.jar", "sodium one");
  install("sodium.jar", "sodium one");
  version("OLDNEWaa", "n2", "2.0", "release", "2024-02", "new-2.0.jar", test::fabric_jar("newmod"));
  version("OLDNEWaa", "n1", "1.0", "release", "2024-01", "old-1.0.jar", "old one");
  install("old-1.0.jar.disabled", "old one");
  version("CURSEaaa", "c2", "2.0", "release", "2024-02", "curse-2.jar", test::fabric_jar("curse"));
  version("CURSEaaa", "c1", "1.0", "release", "2024-01", "curse-1.jar", "curse one");
  install("curse-1.jar", "curse one");
  install("untouched.jar", "untouched");
  // Three starting points for the entries: sodium.jar is recorded under a slug, curse-1.jar under
  // another source, and old-1.0.jar not at all.
  ASSERT_TRUE(save_content_ledger(
      "inst", {{"sodium.jar", {"modrinth", "sodium-slug", "Sodium", "https://i/s.png", "1.0"}},
               {"curse-1.jar", {"curseforge", "394468", "Curse Mod", "https://cf/i.png", "1.0"}},
               {"untouched.jar", {"modrinth", "U", "Untouched", "", "1"}}}));

  // Five names but three updates: a file that isn't installed is passed over without an error, and
  // a name given twice counts once.
  auto count = update_mods("inst", {"sodium.jar", "old-1.0.jar.disabled", "curse-1.jar",
                                    "not-installed.jar", "sodium.jar"});
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(listing(), (std::set<std::string>{"sodium.jar", "new-2.0.jar.disabled", "curse-2.jar",
                                              "untouched.jar"}));
  EXPECT_EQ(test::read_file(mods() / "sodium.jar"), sodium2);
  auto ledger = load_content_ledger("inst");
  // Four entries remain, since the one for curse-1.jar moves to curse-2.jar instead of staying
  // beside it. An updated entry takes source, project and version from Modrinth and keeps the
  // title and the icon it had, so the curse mod stays "Curse Mod". The new file of a switched-off
  // mod is recorded without .disabled.
  EXPECT_EQ(ledger.size(), 4u);
  EXPECT_EQ(ledger["sodium.jar"], (Entry{"modrinth", "SODIUMaa", "Sodium", "https://i/s.png", "2.0"}));
  EXPECT_EQ(ledger["new-2.0.jar"],
            (Entry{"modrinth", "OLDNEWaa",
                   describe_content_file(mods() / "new-2.0.jar.disabled", "mod").title, "", "2.0"}));
  // The comparison above would also pass with two empty titles.
  EXPECT_FALSE(ledger["new-2.0.jar"].title.empty());
  EXPECT_EQ(ledger["curse-2.jar"], (Entry{"modrinth", "CURSEaaa", "Curse Mod", "https://cf/i.png", "2.0"}));
  EXPECT_EQ(ledger["untouched.jar"].title, "Untouched");
}

// The new file would be switched off like the old one and so be named new-2.0.jar.disabled. That
// full name is what must be free, not just the name the catalogue gives.
TEST_F(UpdateMods, AFileUnderTheSwitchedOffNameIsKept) {
  version("OLDNEWaa", "n2", "2.0", "release", "2024-02", "new-2.0.jar", test::fabric_jar("newmod"));
  version("OLDNEWaa", "n1", "1.0", "release", "2024-01", "old-1.0.jar", "old one");
  install("old-1.0.jar.disabled", "old one");
  install("new-2.0.jar.disabled", "mine");
  auto result = update_mods("inst", {"old-1.0.jar.disabled"});
  ASSERT_FALSE(result);
  // The message names the old file without .disabled, though the file on the disk has it.
  EXPECT_EQ(result.error().message,
            "Updated 0, but 1 couldn't be replaced (old-1.0.jar): a file with the new name is "
            "already there, so both were kept.");
  EXPECT_EQ(listing(), (std::set<std::string>{"old-1.0.jar.disabled", "new-2.0.jar.disabled"}));
  EXPECT_EQ(test::read_file(mods() / "new-2.0.jar.disabled"), "mine");
  EXPECT_EQ(test::read_file(mods() / "old-1.0.jar.disabled"), "old one");
}

// Each row one update in a folder of its own. No update takes its final name
// from another file, switched on or off (the two would share one ledger
// entry): both stay as they were, and the answer says so. The old file's own
// name is the one it may replace, its switched twin staying beside it.
TEST_F(UpdateMods, AnotherFileUnderTheNewNameKeepsBothFiles) {
  const std::string kept =
      "): a file with the new name is already there, so both were kept.";
  struct Case {
    // Each row needs a project of its own, because the fake keeps the versions of the rows before,
    // and the content made from this name gives each row its own hashes.
    std::string project;  // 8 letters; its versions 1.0 and 2.0 hold "<project> one" and "two"
    std::string old_file, new_name;
    std::map<std::string, std::string> others;  // beside the old file
    std::string answer;                         // the count, or the failure
    std::map<std::string, std::string> after;   // the folder, "one"/"two" for the versions
    // Keys carry no .disabled, so a file and its switched-off twin share one. After c-1.jar is
    // updated its twin c-1.jar.disabled still needs the key c-1.jar, which is why that row expects
    // two.
    std::set<std::string> keys;                 // the ledger's afterwards
  } cases[] = {
      {"OFFONaaa", "x-1.0.jar.disabled", "x-1.1.jar", {{"x-1.1.jar", "mine"}},
       "Updated 0, but 1 couldn't be replaced (x-1.0.jar" + kept,
       {{"x-1.0.jar.disabled", "one"}, {"x-1.1.jar", "mine"}}, {"x-1.0.jar"}},
      {"ONONaaaa", "y-1.0.jar", "y-1.1.jar", {{"y-1.1.jar", "mine"}},
       "Updated 0, but 1 couldn't be replaced (y-1.0.jar" + kept,
       {{"y-1.0.jar", "one"}, {"y-1.1.jar", "mine"}}, {"y-1.0.jar"}},
      {"ONOFFaaa", "z-1.0.jar", "z-1.1.jar", {{"z-1.1.jar.disabled", "mine"}},
       "Updated 0, but 1 couldn't be replaced (z-1.0.jar" + kept,
       {{"z-1.0.jar", "one"}, {"z-1.1.jar.disabled", "mine"}}, {"z-1.0.jar"}},
      // The plain roads.
      {"PLAINaaa", "a-1.jar", "a-2.jar", {}, "1", {{"a-2.jar", "two"}}, {"a-2.jar"}},
      {"PLAINOFF", "b-1.jar.disabled", "b-2.jar", {}, "1", {{"b-2.jar.disabled", "two"}},
       {"b-2.jar"}},
      {"SAMEaaaa", "s.jar", "s.jar", {}, "1", {{"s.jar", "two"}}, {"s.jar"}},
      {"SAMEOFFa", "t.jar.disabled", "t.jar", {}, "1", {{"t.jar.disabled", "two"}}, {"t.jar"}},
      // Over the old file's own name, its twin left as it is.
      {"SAMETWIN", "w.jar", "w.jar", {{"w.jar.disabled", "mine"}}, "1",
       {{"w.jar", "two"}, {"w.jar.disabled", "mine"}}, {"w.jar"}},
      {"SAMETWON", "v.jar.disabled", "v.jar", {{"v.jar", "mine"}}, "1",
       {{"v.jar.disabled", "two"}, {"v.jar", "mine"}}, {"v.jar"}},
      // The switched-off twin the old file leaves keeps its entry.
      {"OLDTWINa", "c-1.jar", "c-2.jar", {{"c-1.jar.disabled", "mine"}}, "1",
       {{"c-2.jar", "two"}, {"c-1.jar.disabled", "mine"}}, {"c-1.jar", "c-2.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    // Empties the folder but not the ledger, which the save below replaces with the single entry
    // of the new row.
    fs::remove_all(mods());
    // The catalogue's file never carries .disabled, so the old version is added under this name
    // even where the installed file is switched off.
    const std::string old_key = ledger_key(c.old_file);
    version(c.project, c.project + "2", "2.0", "release", "2024-02", c.new_name, c.project + " two");
    version(c.project, c.project + "1", "1.0", "release", "2024-01", old_key, c.project + " one");
    install(c.old_file, c.project + " one");
    for (const auto& [name, content] : c.others) install(name, content);
    ASSERT_TRUE(save_content_ledger("inst", {{old_key, {"modrinth", c.project, "Title", "", "1.0"}}}));

    auto result = update_mods("inst", {c.old_file});
    // Brings success and failure into one text, so a row can expect either "1" or a full message.
    EXPECT_EQ(result ? std::to_string(*result) : result.error().message, c.answer);
    std::map<std::string, std::string> after;
    for (const auto& name : listing()) {
      std::string content = test::read_file(mods() / name);
      // Cuts the project off the content, so "PLAINaaa two" becomes "two" and the table can stay
      // short. The text "mine" has no such beginning and is kept whole.
      if (content.starts_with(c.project + " ")) content.erase(0, c.project.size() + 1);
      after[name] = content;
    }
    EXPECT_EQ(after, c.after);
    std::set<std::string> keys;
    for (const auto& [key, entry] : load_content_ledger("inst")) {
      keys.insert(key);
      // Both a kept and a renamed entry have to carry the title saved above. An entry made anew
      // from the file wouldn't, as the contents here are plain text.
      EXPECT_EQ(entry.title, "Title") << key;
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// A disk whose no-replace moves all fail: no update deletes the old file
// before its new one is in place.
TEST_F(UpdateMods, AFailingMoveLosesNeitherTheOldFileNorTheDownload) {
  // Both calls have to fail, since a link is another way to move a file without replacing one that
  // exists. The plain rename isn't touched, so an update that keeps its name can still go through.
  const cv::MoveCalls previous = cv::set_move_calls(
      {.rename2 = [](const char*, const char*, unsigned) { return EIO; },
       .link = [](const char*, const char*) { return EIO; }});
  version("SAMEaaaa", "s2", "2.0", "release", "2024-02", "same.jar", "same two");
  version("SAMEaaaa", "s1", "1.0", "release", "2024-01", "same.jar", "same one");
  install("same.jar.disabled", "same one");
  version("OLDNEWaa", "n2", "2.0", "release", "2024-02", "new-2.0.jar", "new two");
  version("OLDNEWaa", "n1", "1.0", "release", "2024-01", "old-1.0.jar", "old one");
  install("old-1.0.jar.disabled", "old one");
  // The two files take different roads: the first keeps its name and replaces itself, the second
  // gets a new name and needs the move that may not replace anything.
  auto result = update_mods("inst", {"same.jar.disabled", "old-1.0.jar.disabled"});
  // Put back before the first assertion, since ASSERT leaves the test at once and the failing
  // calls would stay in force for the tests after it.
  cv::set_move_calls(previous);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Updated 1, but 1 couldn't be replaced (old-1.0.jar). Close Minecraft and try again.");
  // Under its own name the new file replaces the old in one rename.
  EXPECT_EQ(listing(), (std::set<std::string>{"same.jar.disabled", "old-1.0.jar.disabled"}));
  EXPECT_EQ(test::read_file(mods() / "same.jar.disabled"), "same two");
  // The old file is still whole after the failed move. The listing above also shows that the
  // download meant to replace it didn't stay behind in the folder.
  EXPECT_EQ(test::read_file(mods() / "old-1.0.jar.disabled"), "old one");
}

// A resource pack's update whose download is served half, then held at the
// gate or, without one, cut off there (as a kill would leave it).
class HalfServedUpdate : public UpdateMods {
 protected:
  fs::path packs() { return *mc::game_dir("inst") / "resourcepacks"; }
  // Installs the old pack and adds both versions, newest first. With a gate the download stops
  // halfway until the gate is opened; with a null one it ends there.
  void serve_half(std::shared_ptr<test::Gate> gate) {
    test::write_file(packs() / "pk-1.zip", "pack one");
    // The number also makes the date, 2024-02 for the new version and 2024-01 for the old one,
    // which is what makes pk2 newer.
    for (auto [id, number, name, content] :
         {std::array<std::string, 4>{"pk2", "2", "pk-2.zip", std::string(64 * 1024, 'p')},
          std::array<std::string, 4>{"pk1", "1", "pk-1.zip", "pack one"}}) {
      json served = modrinth.add_version({.id = id, .project_id = "PACKaaaa", .version_number = number,
                                          .loaders = {"minecraft"},
                                          .files = {{.filename = name, .content = content}},
                                          .date_published = "2024-0" + number});
      // Just the new version's file gets the special answer below, as the old one is already
      // installed.
      if (id != "pk2") continue;
      std::string url = served["files"][0]["url"];
      modrinth.server().on("GET", url.substr(url.find('/', std::string("https://").size())),
                           test::half_then(content, [gate] {
                             // Runs once half has been sent. True lets the rest follow, false cuts
                             // the download off. The lambda holds its own share of the gate, as
                             // the server can call it after serve_half has returned.
                             if (gate) gate->pass();
                             return gate != nullptr;
                           }));
    }
  }
  // What the Installed list and a share code or an export would take.
  std::set<std::string> seen() {
    // The prefix tells the two sources apart, so a file that shows up in just one of them is
    // noticed.
    std::set<std::string> names;
    auto listed = list_installed("inst");
    EXPECT_TRUE(listed);
    if (listed)
      for (const auto& item : *listed) names.insert("listed " + item.file);
    auto shared = packs::collect_share_files(*mc::game_dir("inst"));
    EXPECT_TRUE(shared);
    if (shared)
      for (const auto& file : *shared) names.insert("shared " + file.path);
    return names;
  }
  const std::set<std::string> only_the_old = {"listed pk-1.zip", "shared resourcepacks/pk-1.zip"};
};

TEST_F(HalfServedUpdate, WaitsUnderAHiddenName) {
  auto gate = std::make_shared<test::Gate>();
  serve_half(gate);
  // The update has to run on another thread, because it waits at the gate and the test itself
  // opens that gate further down.
  auto update = std::async(std::launch::async, [] { return update_mods("inst", {"pk-1.zip"}); });
  ASSERT_TRUE(gate->wait_reached());
  // The half that arrived is on the disk before the rest is asked for.
  for (auto until = std::chrono::steady_clock::now() + test::kHangLimit;
       test::tree(packs()).size() < 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above also ends when its time is up, so this line turns a wait in vain into a
  // failure. The two files are the old pack and the part of the new one.
  EXPECT_EQ(test::tree(packs()).size(), 2u);
  // The part file lies in the same folder as the packs, yet neither the list nor the shared files
  // may take it in.
  EXPECT_EQ(seen(), only_the_old);
  // Has to come before get(), which would otherwise wait for an update that is itself waiting for
  // the gate.
  gate->open();
  auto count = update.get();
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 1u);
  // Once the rest has arrived the part file has become pk-2.zip and the old pack is gone, with
  // nothing else left.
  EXPECT_EQ(test::tree(packs()), (std::set<std::string>{"pk-2.zip"}));
}

TEST_F(HalfServedUpdate, ACutOffDownloadLeavesNothingBehind) {
  // Without a gate the handler returns false after the first half.
  serve_half(nullptr);
  auto result = update_mods("inst", {"pk-1.zip"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Updated 0, but 1 couldn't be replaced (pk-1.zip). Close Minecraft and try again.");
  // The old pack stays and the half that arrived is cleared away.
  EXPECT_EQ(test::tree(packs()), (std::set<std::string>{"pk-1.zip"}));
  EXPECT_EQ(seen(), only_the_old);
}

TEST_F(UpdateMods, NothingToUpdateStillWritesTheLedger) {
  install("alone.jar", "alone");
  // An empty list of names is no error: the count is 0, and the ledger is written even though the
  // catalogue doesn't know alone.jar.
  auto count = update_mods("inst", {});
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  EXPECT_TRUE(fs::exists(*instance_dir("inst") / "content.json"));
  // A name that can't be used and a usable name without an instance give different messages.
  EXPECT_EQ(update_mods("a/b", {}).error().message, "\"a/b\" can't be used as a name.");
  EXPECT_EQ(update_mods("gone", {}).error().message, "That instance no longer exists.");
}

TEST_F(UpdateMods, ARefusedNameChangesNothing) {
  version("FIRSTaaa", "f2", "2", "release", "2024-02", "first-2.jar", "first two");
  version("FIRSTaaa", "f1", "1", "release", "2024-01", "first-1.jar", "first one");
  install("first-1.jar", "first one");
  // The colon makes this file name one that is refused. The project before it has a good update,
  // which shows whether the refusal comes before any work is done.
  version("COLONaaa", "c2", "2", "release", "2024-02", "bad:name.jar", "colon two");
  version("COLONaaa", "c1", "1", "release", "2024-01", "colon-1.jar", "colon one");
  install("colon-1.jar", "colon one");
  EXPECT_EQ(update_mods("inst", {"first-1.jar", "colon-1.jar"}).error().message,
            "Refused the file name bad:name.jar.");
  EXPECT_EQ(listing(), (std::set<std::string>{"first-1.jar", "colon-1.jar"}));
  EXPECT_FALSE(fs::exists(*instance_dir("inst") / "content.json"));
  // No download was started, not even for first-1.jar, so the names of all the wanted updates are
  // checked before the first file is fetched. The missing ledger shows that nothing was recorded
  // either.
  EXPECT_EQ(modrinth.downloads(), 0u);
}

TEST_F(UpdateMods, FourFailuresNameThree) {
  std::vector<std::string> names;
  for (std::string p : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE"}) {
    version(p, p + "2", "2", "release", "2024-02", p + "-2.jar", p + " two");
    version(p, p + "1", "1", "release", "2024-01", p + "-1.jar", p + " one");
    install(p + "-1.jar", p + " one");
    names.push_back(p + "-1.jar");
    if (p != "CCCCCCCC")
      modrinth.answer(test::ModrinthFake::file_path({.id = p + "2", .project_id = p},
                                                    {.filename = p + "-2.jar"}),
                      404, "");
  }
  // One of the mods that will fail has an entry beforehand, so the test can see that a failed
  // update leaves it as it was.
  ASSERT_TRUE(save_content_ledger("inst", {{"AAAAAAAA-1.jar", {"modrinth", "AAAAAAAA", "A", "", "1"}}}));
  auto result = update_mods("inst", names);
  ASSERT_FALSE(result);
  // Kept in kind, then scan order: the three named are the first three that failed.
  const std::string& sentence = result.error().message;
  EXPECT_TRUE(sentence.starts_with("Updated 1, but 4 couldn't be replaced (")) << sentence;
  EXPECT_TRUE(sentence.ends_with("). Close Minecraft and try again.")) << sentence;
  // One comma belongs to "Updated 1, but" and two stand between three names, which makes 3. A
  // fourth name would add another.
  EXPECT_EQ(std::count(sentence.begin(), sentence.end(), ','), 3) << sentence;
  // This one comes after two failures and is still updated, so a failed download doesn't stop the
  // ones that follow.
  EXPECT_TRUE(listing().contains("CCCCCCCC-2.jar"));
  EXPECT_TRUE(listing().contains("AAAAAAAA-1.jar"));
  auto ledger = load_content_ledger("inst");
  // The two entries are the old one for AAAAAAAA-1.jar and the new one for CCCCCCCC-2.jar. The
  // other three failed updates have added none.
  EXPECT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger["AAAAAAAA-1.jar"].title, "A");
  EXPECT_EQ(ledger["CCCCCCCC-2.jar"].version, "2");
}

}  // namespace
}  // namespace cv::installed
