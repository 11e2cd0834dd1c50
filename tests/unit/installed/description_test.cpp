/*
 * Builds small archives, damages or mislabels some of them, and checks the title, version,
 * description, authors and icon that describe_content_file() reads from them. Mods are described
 * by the first loader metadata that can be used, packs by pack.mcmeta, and whatever can't be read
 * leaves its fields empty. The fixture gives each archive a path of its own, which matters because
 * descriptions are cached until a file's size or time changes. Two smaller groups of tests feed
 * parsed JSON straight to icon_path() and authors_text().
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "fakes/zip_maker.hpp"
#include "installed/description.hpp"
#include "base/digest.hpp"
#include "base/zip.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::installed::ContentDescription;
using cv::installed::describe_content_file;
using cv::json;
using cv::test::ZipEntry;

// A PNG signature padded to the given size.
std::string png(std::size_t size) {
  // Only the eight signature bytes are real, so the result is no image that could be decoded. A
  // size below 8 would cut the signature itself.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.resize(size, 'p');
  return bytes;
}

std::string data_url(const std::string& bytes) {
  // An icon is expected as a data URL holding the unchanged bytes of the archive entry.
  return "data:image/png;base64," + cv::encode_base64(cv::as_bytes(bytes));
}

// Compares member by member, so a failure names the member that differs.
void expect_description(const ContentDescription& got, const ContentDescription& expected) {
  EXPECT_EQ(got.title, expected.title);
  EXPECT_EQ(got.version, expected.version);
  EXPECT_EQ(got.description, expected.description);
  EXPECT_EQ(got.authors, expected.authors);
  EXPECT_EQ(got.icon, expected.icon);
}

class Describe : public ::testing::Test {
 protected:
  fs::path jar(const std::vector<ZipEntry>& entries) {
    // The counter gives every archive a fresh path. With one path for all, a later case of equal
    // size and time could be answered from the cache.
    auto path = env.root() / ("file" + std::to_string(count++) + ".jar");
    cv::test::write_zip(path, entries);
    return path;
  }
  cv::test::TempEnv env;
  int count = 0;
};

TEST_F(Describe, ModArchivesByTheirLoaderMetadata) {
  // This one is mostly a decoy: the title "other" in a result means that mods.toml was read, and
  // an empty result means that it wasn't.
  const std::string mods_toml = "modLoader=\"javafml\"\n[[mods]]\nmodId=\"other\"\n";
  // 64 << 10 is 65536 bytes, the largest icon taken. A case below adds one byte and gets no icon.
  const std::string small_icon = png(100), edge_icon = png(64 << 10);
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    ContentDescription expected;
  };
  // The order is fabric, quilt, neoforge, then mods.toml. Content that is no JSON passes the turn
  // on, but valid JSON of the wrong shape, such as [1, 2], ends the search for fabric. In the
  // second case the number 3 gives no version, 5 and the nameless object give no author, and the
  // icon for size 128 is taken. An empty name falls back to the id in fabric, while an empty
  // displayName in mods.toml stays empty.
  const Case cases[] = {
      {"a real fabric.mod.json",
       {{"fabric.mod.json", cv::test::fixture_text("mods/sodium-0.5.13+mc1.20.1.fabric.mod.json")},
        {"assets/sodium/icon.png", small_icon}},
       {"Sodium", "0.5.13+mc1.20.1",
        "Sodium is a powerful rendering engine for Minecraft which greatly improves frame rates "
        "and micro-stutter, while fixing many graphical issues",
        "JellySquid (jellysquid3)", data_url(small_icon)}},
      {"fabric: an empty name falls back to the id; a raw line break reads as a space",
       {{"fabric.mod.json",
         "{\"id\": \"x\", \"name\": \"\", \"description\": \"one\ntwo  three\", \"version\": 3,"
         " \"authors\": [\"Ann\", {\"name\": \"Bo\"}, 5, {\"contact\": {}}],"
         " \"icon\": {\"16\": \"s.png\", \"128\": \"big.png\", \"64\": \"m.png\"}}"},
        {"big.png", edge_icon}},
       {"x", "", "one two  three", "Ann, Bo", data_url(edge_icon)}},
      {"fabric decides even with no usable member; mods.toml is not read",
       {{"fabric.mod.json", "[1, 2]"}, {"META-INF/mods.toml", mods_toml}},
       {}},
      {"fabric: a JPEG icon, and a PNG one byte over the limit, give no icon",
       {{"fabric.mod.json", R"({"name": "N", "icon": "i.jpg", "authors": "Solo"})"},
        {"i.jpg", "\xFF\xD8\xFF\xE0"}},
       {"N", "", "", "Solo", ""}},
      {"fabric: oversized icon",
       {{"fabric.mod.json", R"({"id": "n", "icon": "big.png"})"}, {"big.png", png((64 << 10) + 1)}},
       {"n", "", "", "", ""}},
      {"fabric.mod.json that is no JSON: quilt is read",
       {{"fabric.mod.json", "{ id: nope"},
        {"quilt.mod.json",
         R"({"quilt_loader": {"id": "q", "version": "2.0", "metadata": {"name": "Quilted",
             "description": "Q mod", "contributors": {"zed": "Owner", "amy": "Artist"},
             "icon": "q.png"}}})"},
        {"q.png", small_icon}},
       {"Quilted", "2.0", "Q mod", "amy, zed", data_url(small_icon)}},
      {"quilt without metadata: the loader's id",
       {{"quilt.mod.json", R"({"quilt_loader": {"id": "q"}})"}}, {"q", "", "", "", ""}},
      {"quilt.mod.json without quilt_loader: mods.toml is read",
       {{"quilt.mod.json", R"({"schema_version": 1})"}, {"META-INF/mods.toml", mods_toml}},
       {"other", "", "", "", ""}},
      {"a real mods.toml, comments after its values",
       {{"META-INF/mods.toml", cv::test::fixture_text("mods/jei-11.6.0.1015-forge-1.19.2.mods.toml")}},
       {"Just Enough Items", "11.6.0.1015",
        "JEI is an item and recipe viewing mod for Minecraft, built from the ground up for "
        "stability and performance.",
        "mezz", ""}},
      {"a real neoforge.mods.toml wins over mods.toml",
       {{"META-INF/neoforge.mods.toml",
         cv::test::fixture_text("mods/framedblocks-10.3.1-neoforge-1.21.1.neoforge.mods.toml")},
        {"META-INF/mods.toml", mods_toml},
        {"logo.png", small_icon}},
       {"FramedBlocks", "10.3.1", "Fancy building blocks", "XFactHD", data_url(small_icon)}},
      {"a placeholder version comes from the manifest",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"m\"\nversion=\"${file.jarVersion}\"\n"},
        {"META-INF/MANIFEST.MF",
         "Manifest-Version: 1.0\r\nImplementation-Version:  4.2.0 \r\nBuilt-By: x\r\n"}},
       {"m", "4.2.0", "", "", ""}},
      {"a placeholder version without a manifest line is empty",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"m\"\nversion=\"${file.jarVersion}\"\n"},
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}},
       {"m", "", "", "", ""}},
      {"a real version stays even when the manifest has one",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"m\"\nversion=\"1.0\"\n"},
        {"META-INF/MANIFEST.MF", "Implementation-Version: 9.9\n"}},
       {"m", "1.0", "", "", ""}},
      {"an empty displayName gives no title; a bare version gives none; the logo before [[mods]]",
       {{"META-INF/mods.toml",
         "logoFile=\"top.png\"\n[[mods]]\nmodId=\"m\"\ndisplayName=\"\"\nversion=1\n"
         "version=\"2.0\"\ndescription='''\n  Many\n\n  lines\t here\n'''\n"},
        {"top.png", small_icon}},
       {"", "", "Many lines here", "", data_url(small_icon)}},
      {"an oversized or damaged fabric.mod.json counts as missing",
       {{"fabric.mod.json", "{\"id\": \"big\", \"pad\": \"" + std::string(1 << 20, 'a') + "\"}"},
        {"META-INF/mods.toml", mods_toml}},
       {"other", "", "", "", ""}},
      {"no metadata at all", {{"readme.txt", "hello"}}, {}},
  };
  // A fresh archive for each case; the trace names the case when a check inside the helper fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_description(describe_content_file(jar(c.entries), "mod"), c.expected);
  }
}

TEST_F(Describe, DamagedMetadataCountsAsMissing) {
  auto path = jar({{"fabric.mod.json", R"({"id": "damaged", "name": "Damaged"})"},
                   {"META-INF/mods.toml", "[[mods]]\nmodId=\"fallback\"\n"}});
  // The archive has to be complete before one entry is damaged. The entry is still listed
  // afterwards but can't be read, so the search goes on to mods.toml as if it were absent.
  cv::test::damage_zip_entry(path, "fabric.mod.json");
  expect_description(describe_content_file(path, "mod"), {"fallback", "", "", "", ""});
}

TEST_F(Describe, PacksByTheirMcmeta) {
  const std::string icon = png(200);
  struct Case {
    const char* what;
    const char* kind;
    std::vector<ZipEntry> entries;
    ContentDescription expected;
  };
  // Packs fill only description and icon. The first case joins its parts in order: "§aGreen\n
  // pack" becomes "Green pack", " §lbold" becomes " bold", and the lone § at the end is dropped,
  // which gives "Green pack bold plain". Without a readable pack.mcmeta, pack.png isn't used; with
  // one that has no description, it is.
  const Case cases[] = {
      {"a chat component description, formatting codes and white space dropped", "resourcepack",
       {{"pack.mcmeta",
         R"({"pack": {"pack_format": 15, "description": [{"text": "\u00a7aGreen\n  pack", "extra": [" \u00a7lbold"]}, " plain\u00a7"]}})"},
        {"pack.png", icon}},
       {"", "", "Green pack bold plain", "", data_url(icon)}},
      {"a shader pack without pack.mcmeta has no icon either", "shader",
       {{"shaders/final.fsh", "void main() {}"}, {"pack.png", icon}},
       {}},
      {"pack.mcmeta that is no JSON", "resourcepack",
       {{"pack.mcmeta", "{pack"}, {"pack.png", icon}},
       {}},
      {"no description", "shader", {{"pack.mcmeta", R"({"pack": {}})"}, {"pack.png", icon}},
       {"", "", "", "", data_url(icon)}},
      {"a mod's metadata is not read as a pack", "resourcepack",
       {{"fabric.mod.json", R"({"id": "x"})"}, {"pack.mcmeta", R"({"pack": {"description": "d"}})"}},
       {"", "", "d", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The kind passed here decides which metadata is looked for, so fabric.mod.json in a resource
    // pack is ignored.
    expect_description(describe_content_file(jar(c.entries), c.kind), c.expected);
  }
}

// A plain string is the path itself; in an object the key with the largest number wins. "+32"
// reads as 32 and beats 16, while 4294967296 is 2^32, one more than 32 bits hold, and so loses to
// 1. A value that is no string gives an empty path.
TEST(IconPath, PathOrLargestSize) {
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {R"("assets/x/icon.png")", "assets/x/icon.png"},
      {R"({"16": "a.png", "128": "c.png", "64": "b.png"})", "c.png"},
      {R"({"+32": "plus.png", "16": "a.png"})", "plus.png"},
      {R"({"small": "s.png", "large": "l.png"})", "s.png"},  // both 0: the name sorting last
      {R"({"0": "zero.png", "x": "x.png"})", "x.png"},
      {R"({"4294967296": "over.png", "1": "one.png"})", "one.png"},  // past u32 counts as 0
      {R"({"64": 5})", ""},
      {"{}", ""},
      {"[\"a.png\"]", ""},
      {"7", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(cv::installed::icon_path(json::parse(c.value)), c.expected);
  }
  // No value at all gives the same empty path as a value of the wrong type.
  EXPECT_EQ(cv::installed::icon_path(std::nullopt), "");
}

// An array gives its strings and the string names of its objects, in order. The empty string is
// kept, hence the separator at the end of "Ann, Bo, ". An object gives its keys and not its
// values, sorted with capitals first: Amy, amy, zed.
TEST(AuthorsText, NamesJoined) {
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {R"(["Ann", {"name": "Bo", "contact": {}}, 3, {"name": 4}, ""])", "Ann, Bo, "},
      {R"("Solo")", "Solo"},
      {R"({"zed": "Owner", "Amy": "Artist", "amy": "x"})", "Amy, amy, zed"},
      {"null", ""},
      {"42", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(cv::installed::authors_text(json::parse(c.value)), c.expected);
  }
}

timespec mtime_of(const fs::path& path) {
  // Zeroed first, so a failed stat gives time zero and not leftover memory.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // The whole timespec, nanoseconds included: set_mtime() can then restore exactly the same time.
  return st.st_mtim;
}

void set_mtime(const fs::path& path, timespec when) {
  // The first time is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time.
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec plus_seconds(timespec when, long seconds) {
  // when is a copy, so the caller's start stays the base for each later step.
  when.tv_sec += seconds;
  return when;
}

TEST_F(Describe, CachedUntilSizeOrTimeChanges) {
  // Each archive is built under its own name and read back as bytes, to be written over one target
  // later.
  const std::string alpha = cv::test::read_file(jar({{"fabric.mod.json", R"({"id": "alpha1"})"}}));
  const std::string omega = cv::test::read_file(jar({{"fabric.mod.json", R"({"id": "omega2"})"}}));
  const std::string longer =
      cv::test::read_file(jar({{"fabric.mod.json", R"({"id": "alpha-longer"})"}}));
  // The steps below need a pair that differs only in content and a third that differs in size.
  // Archive sizes depend on how the entries are packed, so both conditions are checked first.
  ASSERT_EQ(alpha.size(), omega.size());
  ASSERT_NE(alpha.size(), longer.size());
  auto target = env.root() / "mods" / "target.jar";
  // Asks again on each call; what comes back shows whether the file was opened or the cache
  // answered.
  auto title = [&] { return describe_content_file(target, "mod").title; };
  auto replace = [&](const std::string& bytes, timespec when) {
    // Writing sets the modification time to now, so the chosen time has to be set after it.
    cv::test::write_file(target, bytes);
    set_mtime(target, when);
  };

  // No archive yet: its empty description is kept like any other.
  cv::test::write_file(target, std::string(omega.size(), 'x'));
  const timespec start = mtime_of(target);
  expect_description(describe_content_file(target, "mod"), {});
  // A good archive now, but with the size and time of the junk before it, so the empty description
  // still stands.
  replace(omega, start);
  EXPECT_EQ(title(), "");
  // Same bytes, ten seconds later: the new time alone makes the file be read again.
  replace(omega, plus_seconds(start, 10));
  EXPECT_EQ(title(), "omega2");
  replace(alpha, plus_seconds(start, 10));
  EXPECT_EQ(title(), "omega2");  // same size, same time: not opened
  // Here the time stays and only the size changes, which is enough too.
  replace(longer, plus_seconds(start, 10));
  EXPECT_EQ(title(), "alpha-longer");
  // Back to the shorter size with a new time, and now alpha's own title shows for the first time.
  replace(alpha, plus_seconds(start, 20));
  EXPECT_EQ(title(), "alpha1");
}

TEST_F(Describe, FoldersAndMissingFilesGiveNothing) {
  fs::create_directories(env.root() / "unpacked-pack");
  // The pack.mcmeta inside is valid, so the empty result comes from the target being a folder.
  cv::test::write_file(env.root() / "unpacked-pack" / "pack.mcmeta", R"({"pack": {"description": "d"}})");
  expect_description(describe_content_file(env.root() / "unpacked-pack", "resourcepack"), {});
  expect_description(describe_content_file(env.root() / "absent.jar", "mod"), {});
}

// Entries that say they are small and inflate past their limit count as missing.
TEST_F(Describe, NoArchiveAndBombsDescribeAsEmpty) {
  auto not_zip = env.root() / "not.jar";
  // Starts with the signature of a zip entry, but the directory that a zip ends with is missing.
  cv::test::write_file(not_zip, "PK\x03\x04 and nothing more");
  expect_description(describe_content_file(not_zip, "mod"), {});

  // 2 << 20 is 2097152 spaces: valid JSON that packs very small and inflates far past what is
  // accepted for metadata.
  const std::string huge_json = "{\"id\": \"bomb\", \"pad\": \"" + std::string(2 << 20, ' ') + "\"}";
  auto mod = jar({{"fabric.mod.json", huge_json},
                  {"META-INF/mods.toml", "[[mods]]\nmodId=\"fallback\"\nlogoFile=\"logo.png\"\n"},
                  {"logo.png", png(200 << 10)}});
  // With 40 and 100 as stated sizes, a check of the stated size alone would let both entries
  // through. The limit has to hold while they are inflated.
  cv::test::understate_zip_entry_size(mod, "fabric.mod.json", 40);
  cv::test::understate_zip_entry_size(mod, "logo.png", 100);
  // Each entry fails by itself: the title comes from mods.toml, and only the icon, 204800 bytes
  // against a limit of 65536, is missing.
  expect_description(describe_content_file(mod, "mod"), {"fallback", "", "", "", ""});

  // The description alone has 1048576 characters, and the JSON around it adds more. pack.png is
  // small and valid, yet it is dropped along with pack.mcmeta.
  auto pack = jar({{"pack.mcmeta", "{\"pack\": {\"description\": \"" + std::string(1 << 20, 'd') + "\"}}"},
                   {"pack.png", png(100)}});
  cv::test::understate_zip_entry_size(pack, "pack.mcmeta", 30);
  expect_description(describe_content_file(pack, "resourcepack"), {});
}

}  // namespace
