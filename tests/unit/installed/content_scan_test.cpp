// The content scan (which files count, their hashes and order) and the
// identification of unrecorded files against the Modrinth fake.
#include <gtest/gtest.h>

#include "installed/content_scan.hpp"
#include "base/digest.hpp"
#include "support/catalogue_case.hpp"
#include "support/files.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

class ContentScan : public test::CatalogueCase {
 protected:
  // Looked up on each call, so put() and the scan work on the same folder of the instance "inst".
  fs::path game() { return *mc::game_dir("inst"); }
  void put(const std::string& relative, const std::string& content) {
    test::write_file(game() / relative, content);
  }
  // Keeps only kind and name, as "mod:a.jar"; hashes and sizes are checked apart from this.
  std::vector<std::string> names(const std::vector<ContentFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.kind + ":" + f.file);
    return out;
  }
};

// The extension has to fit the folder: .jar in mods, .zip in the other two, in upper or lower
// case. The .disabled suffix counts only in lower case, so x.jar.DISABLED is left out, while a
// doubled suffix and the bare name .jar are both listed.
TEST_F(ContentScan, WhichFilesCountAndInWhatOrder) {
  put("shaderpacks/light.ZIP", "s");
  put("resourcepacks/pack.zip", "r");
  put("resourcepacks/wrong.jar", "r");
  put("mods/Lib.JAR", "lib");
  put("mods/other.jar.disabled", "o");
  put("mods/readme.txt", "t");
  put("mods/.jar", "dot");
  put("mods/x.jar.DISABLED", "x");
  put("mods/a.jar.disabled.disabled", "a");
  put("mods/pack.zip", "z");
  put("mods/real-target/inner.jar", "inner");
  // A name ending in .jar isn't enough: it must lead to a regular file. The folder, the link to a
  // folder and the dangling link are left out, the link to a file is kept. inner.jar shows that
  // subfolders of mods aren't searched.
  fs::create_directories(game() / "mods/extra.jar");
  fs::create_symlink(game() / "mods/real-target/inner.jar", game() / "mods/linked.jar");
  fs::create_symlink(game() / "mods/real-target", game() / "mods/folder-link.jar");
  fs::create_symlink(game() / "mods/nowhere", game() / "mods/dangling.jar");

  auto files = scan_content_files(game());
  auto listed = names(files);
  // Within a kind the listing order stands, so compare as sets per kind.
  std::multiset<std::string> mods(listed.begin(), listed.end() - 2);
  // A multiset, so a file listed twice would fail here too.
  EXPECT_EQ(mods, (std::multiset<std::string>{"mod:Lib.JAR", "mod:other.jar.disabled", "mod:.jar",
                                              "mod:a.jar.disabled.disabled", "mod:linked.jar"}));
  // Mods come first, then resource packs, then shaders, though the shader was written first.
  EXPECT_EQ(std::vector<std::string>(listed.end() - 2, listed.end()),
            (std::vector<std::string>{"resourcepack:pack.zip", "shader:light.ZIP"}));
  for (const auto& f : files)
    if (f.file == "linked.jar") {
      // Hash and size are those of the link's target: "inner" has 5 bytes.
      EXPECT_EQ(f.sha1, sha1_hex(as_bytes("inner")));
      EXPECT_EQ(f.size, 5u);
    }
}

TEST_F(ContentScan, MissingFoldersAndAFileBiggerThanOnePiece) {
  // No content folder exists yet, which gives an empty list and not a failure.
  EXPECT_TRUE(scan_content_files(game()).empty());
  fs::create_directories(game() / "resourcepacks");
  // 3 * 1048576 + 17 = 3145745 bytes. The odd size leaves a short last piece for any even piece
  // size.
  std::string big(3 * (1 << 20) + 17, 'b');
  // One byte that differs makes the position of the data matter: pieces of nothing but 'b' would
  // hash the same in any order.
  big[123456] = 'x';
  put("mods/big.jar", big);
  auto files = hash_content_files(game());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].sha1, sha1_hex(as_bytes(big)));
  EXPECT_EQ((*files)[0].size, big.size());
}

class Identify : public test::CatalogueCase {
 protected:
  // A project with one version holding a file of content; answers the file.
  ContentFile served(const std::string& project, const std::string& version, const std::string& file,
                     const std::string& content, const std::string& number = "1.0") {
    // The fake finds a version by the hash of its file's content, so the hash returned below is
    // one it can answer for.
    modrinth.add_version({.id = version, .project_id = project, .version_number = number,
                          .files = {{.filename = file, .content = content}}});
    return {file, sha1_hex(as_bytes(content)), "mod"};
  }
};

TEST_F(Identify, RecordedFilesAskNothing) {
  // One key, a.jar, covers the file under both names. An entry from another source counts as
  // recorded too, so no request is made for it.
  ContentLedger ledger{{"a.jar", {.source = "curseforge"}}};
  auto changed = identify_content({{"a.jar.disabled", "00", "mod"}, {"a.jar", "11", "mod"}}, ledger);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed);
  EXPECT_TRUE(modrinth.server().requests().empty());
}

TEST_F(Identify, EntriesFromTheCatalogue) {
  modrinth.add_project({.id = "SODIUMaa", .slug = "sodium", .title = "Sodium",
                        .icon_url = "https://cdn/sodium.png"});
  modrinth.add_project({.id = "LITHIUMa", .slug = "lithium", .title = "Lithium",
                        .extra = {{"icon_url", nullptr}}});
  auto one = served("SODIUMaa", "s1", "sodium-1.jar", "sodium one");
  auto two = served("SODIUMaa", "s2", "sodium-2.jar", "sodium two");
  auto off = served("LITHIUMa", "l1", "lith.jar", "lithium");
  // off and twin differ in hash and version but share the key lith.jar, because .disabled isn't
  // part of a key.
  off.file = "lith.jar.disabled";
  ContentFile twin = off;
  twin.file = "lith.jar";
  twin.sha1 = served("LITHIUMa", "l2", "lith.jar", "lithium later", "2.0").sha1;
  // Its version is known but its project was never added, so the project is asked for and no entry
  // comes of it.
  ContentFile orphan = served("GONEgone", "g1", "gone.jar", "gone");
  ContentFile unknown{"hand.jar", sha1_hex(as_bytes("hand made")), "mod"};
  // This answer lacks a version number, so the entry for sodium-1.jar ends with an empty version.
  modrinth.set_hash_version(one.sha1, {{"project_id", "SODIUMaa"}});  // no version number

  ContentLedger ledger;
  // Seven files make three entries: one is passed twice, off and twin share a key, and orphan and
  // unknown give none.
  auto changed = identify_content({one, two, off, twin, orphan, unknown, one}, ledger);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_TRUE(*changed);
  EXPECT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger["sodium-1.jar"], (Entry{"modrinth", "SODIUMaa", "Sodium", "https://cdn/sodium.png", ""}));
  EXPECT_EQ(ledger["sodium-2.jar"].version, "1.0");
  // Both land on one key; the later file's entry stays.
  EXPECT_EQ(ledger["lith.jar"], (Entry{"modrinth", "LITHIUMa", "Lithium", "", "2.0"}));

  auto posted = modrinth.posted("/v2/version_files");
  ASSERT_EQ(posted.size(), 1u);
  // Hashes go out in the order of the files, with the repeated one kept.
  EXPECT_EQ(posted[0]["hashes"], json({one.sha1, two.sha1, off.sha1, twin.sha1, orphan.sha1,
                                       unknown.sha1, one.sha1}));
  auto asked = modrinth.server().requests().back();
  EXPECT_EQ(asked.path, "/v2/projects");
  // Decoded, this is ids=["SODIUMaa","LITHIUMa","GONEgone"]: each project once, in the order first
  // met.
  EXPECT_EQ(asked.query, "ids=%5B%22SODIUMaa%22%2C%22LITHIUMa%22%2C%22GONEgone%22%5D");
}

TEST_F(Identify, NothingAddedAndFailures) {
  auto orphan = served("GONEgone", "g1", "gone.jar", "gone");
  ContentLedger ledger{{"kept.jar", {.source = "modrinth", .project = "K"}}};
  auto changed = identify_content({orphan}, ledger);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed);

  // Nothing known: one request only.
  const auto before = modrinth.server().requests().size();
  // No version matches the hash, so there are no projects to ask for and the second request is
  // left out.
  EXPECT_FALSE(*identify_content({{"x.jar", "ff", "mod"}}, ledger));
  EXPECT_EQ(modrinth.server().requests().size(), before + 1);

  // An error status with a JSON body is read like any other body.
  modrinth.add_project({.id = "GONEgone", .title = "Back"});
  modrinth.answer("/v2/projects", 500, R"([{"id": "GONEgone", "title": "From the error"}])");
  EXPECT_TRUE(*identify_content({orphan}, ledger));
  EXPECT_EQ(ledger["gone.jar"].title, "From the error");
  // With the entry still there, orphan would count as recorded and the calls below would ask
  // nothing.
  ledger.erase("gone.jar");

  const ContentLedger kept = ledger;
  modrinth.answer("/v2/projects", 200, "not json");
  EXPECT_FALSE(identify_content({orphan}, ledger));
  // Unlike the 500 above, a 429 is an error by its status alone, even though its body is valid
  // JSON.
  modrinth.answer("/v2/version_files", 429, "{}");
  EXPECT_EQ(identify_content({orphan}, ledger).error().message,
            "Modrinth asked us to slow down. Try again in a minute.");
  // Neither failed call has touched the ledger.
  EXPECT_EQ(ledger, kept);
}

}  // namespace
}  // namespace cv::installed
