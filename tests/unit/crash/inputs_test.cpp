/*
 * Checks the code that gathers evidence of a crash from disk: the tail of a log, the newest report
 * of a given name shape, the mods of a folder, and the lookup of a mod by id. Except for the
 * lookup, the tests build real files below a TempEnv root and compare what one reader returns.
 * Input that is missing or of the wrong kind is expected to give an empty result, not an error.
 * The order in which a folder lists its files is up to the file system, so tests that depend on it
 * ask listing() instead of spelling it out.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "crash/inputs.hpp"
#include "fakes/zip_maker.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::crash::ModEntry;
using cv::test::ZipEntry;

// A failed ASSERT in here returns from this helper only: the test is marked as failed but goes on.
void set_mtime(const fs::path& path, std::time_t seconds) {
  // The access time comes first and the modification time second; UTIME_OMIT leaves the access
  // time as it is.
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// File names of a folder in the order the system lists them.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(FileTail, LastBytesAsText) {
  cv::test::TempEnv env;
  // 3 MiB of filler and 7 bytes of text, so a 2 MiB tail holds 2097152 - 7 = 2097145 times 'a'
  // before "the end".
  const std::string big = std::string(3 << 20, 'a') + "the end";
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: no file
    std::uint64_t max_bytes;
    std::string expected;
  };
  // The limit counts bytes of the file, before invalid UTF-8 is replaced, so a result can be
  // longer than max_bytes. The text cut in two has 6 bytes and its last 4 are A9 't' C3 A9: the
  // stray A9 becomes the 3-byte replacement character, which makes 6 bytes out of a limit of 4.
  const Case cases[] = {
      {"shorter than the tail: whole", "short log\n", 1024, "short log\n"},
      {"exactly the tail's size", "12345", 5, "12345"},
      {"longer: only the end", "0123456789", 4, "6789"},
      {"a tail that cuts a character in two", "x\xC3\xA9t\xC3\xA9", 4, "\xEF\xBF\xBDt\xC3\xA9"},
      {"invalid bytes replaced", "a\xFF" "b", 10, "a\xEF\xBF\xBD" "b"},
      {"a tail of a large file", big, 2 << 20, std::string((2 << 20) - 7, 'a') + "the end"},
      {"no file", std::nullopt, 100, ""},
      {"empty", "", 100, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new name, so "no file" can't find what an earlier case wrote.
    auto path = env.root() / ("log" + std::to_string(n++));
    if (c.content) cv::test::write_file(path, *c.content);
    EXPECT_EQ(cv::crash::read_file_tail(path, c.max_bytes), c.expected);
  }
  EXPECT_EQ(cv::crash::read_file_tail(env.root(), 100), "");  // a folder reads as nothing
  // A pipe without a writer where a log belongs reads as nothing instead of waiting.
  ASSERT_EQ(::mkfifo((env.root() / "pipe.log").c_str(), 0600), 0);
  // A plain open of such a pipe blocks, so a regression shows up as a hanging test and not as a
  // failed check.
  EXPECT_EQ(cv::crash::read_file_tail(env.root() / "pipe.log", 100), "");
}

TEST(NewestFile, ByNameShapeAndTimeSinceTheStart) {
  cv::test::TempEnv env;
  const auto folder = env.root() / "crash-reports";
  const std::time_t since = 1'700'000'000;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::time_t>> files;
    std::optional<std::string> expected;
  };
  // Prefix and suffix compare with case, so three files at since + 90 lose to one at since + 30:
  // one ends in .log, one starts with a capital C, one has "old-" in front. The start time has
  // five seconds of slack: 1699999995 still counts, 1699999994 doesn't.
  const Case cases[] = {
      {"the newest of the right shape",
       {{"crash-1-client.txt", since + 1}, {"crash-2-client.txt", since + 30},
        {"crash-3-client.log", since + 90}, {"Crash-4-client.txt", since + 90},
        {"old-crash-5.txt", since + 90}},
       "crash-2-client.txt"},
      {"four seconds before the start counts", {{"crash-a.txt", since - 4}}, "crash-a.txt"},
      {"five seconds before the start counts", {{"crash-a.txt", since - 5}}, "crash-a.txt"},
      {"six seconds before the start does not", {{"crash-a.txt", since - 6}}, std::nullopt},
      {"before 1970", {{"crash-a.txt", -100}}, std::nullopt},
      {"nothing of the shape", {{"latest.log", since + 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left from the case before would compete: crash-2-client.txt at since + 30 would win
    // the next one.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [name, time] : c.files) {
      cv::test::write_file(folder / name, "report");
      set_mtime(folder / name, time);
    }
    auto got = cv::crash::newest_matching_file(folder, "crash-", ".txt", since);
    // Stops on a mismatch, so the dereference of the expected name below never meets an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, folder / *c.expected);
    }
  }
  EXPECT_EQ(cv::crash::newest_matching_file(env.root() / "absent", "crash-", ".txt", 0),
            std::nullopt);
  // Before 1970 is passed over even without a start time.
  EXPECT_EQ(cv::crash::newest_matching_file(folder, "crash-", ".txt", 0), std::nullopt);
}

TEST(NewestFile, OfEqualTimesTheOneListedLater) {
  cv::test::TempEnv env;
  const auto folder = env.root() / "game";
  for (const char* name : {"hs_err_pid1.log", "hs_err_pid2.log", "hs_err_pid3.log"}) {
    cv::test::write_file(folder / name, "fatal");
    set_mtime(folder / name, 1'700'000'100);
  }
  // With three equal times only the listing order can decide, and a later file replaces an earlier
  // one of the same time.
  auto got = cv::crash::newest_matching_file(folder, "hs_err_pid", ".log", 1'700'000'000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->filename(), listing(folder).back());
}

TEST(ModsList, IdsFromTheLoadersMetadata) {
  cv::test::TempEnv env;
  const auto mods = env.root() / "mods";
  // Valid JSON with an id, but over 1 MiB long: it is passed over for its size, and the jar's
  // mods.toml answers instead.
  const std::string huge_json = "{\"id\": \"huge\", \"pad\": \"" + std::string(1 << 20, 'x') + "\"}";
  struct Jar {
    std::string file;
    std::vector<ZipEntry> entries;
  };
  // Fabric metadata is asked first, then Quilt, NeoForge and Forge. A file that can't be parsed
  // gives way to the next one (broken-fabric.jar), but one that parses without a usable id ends
  // the search: no-id.jar, array.jar and quilt-no-id.jar are left out although their mods.toml has
  // an id. An empty Quilt id is the exception and is kept as it is. A missing title becomes the
  // id.
  const std::vector<Jar> jars = {
      {"sodium.jar", {{"fabric.mod.json", R"({"id": "sodium", "name": "Sodium"})"}}},
      {"SHOUTING.JAR", {{"fabric.mod.json", R"({"id": "loud"})"}}},
      {"off.jar.disabled", {{"fabric.mod.json", R"({"id": "off"})"}}},
      {"no-id.jar",
       {{"fabric.mod.json", R"({"id": "", "name": "No Id"})"},
        {"quilt.mod.json", R"({"quilt_loader": {"id": "q"}})"},
        {"META-INF/mods.toml", "modId=\"t\"\n"}}},
      {"array.jar", {{"fabric.mod.json", "[]"}, {"META-INF/mods.toml", "modId=\"t\"\n"}}},
      {"broken-fabric.jar",
       {{"fabric.mod.json", "{ not json"},
        {"quilt.mod.json", R"({"quilt_loader": {"id": "quilty", "metadata": {"name": "Quilty"}}})"}}},
      {"quilt-empty-id.jar", {{"quilt.mod.json", R"({"quilt_loader": {"id": ""}})"}}},
      {"quilt-no-id.jar",
       {{"quilt.mod.json", R"({"quilt_loader": {"id": 5}})"}, {"META-INF/mods.toml", "modId=\"t\"\n"}}},
      {"neo.jar",
       {{"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"neo\" #mandatory\ndisplayName=\"Neo\"\n"},
        {"META-INF/mods.toml", "[[mods]]\nmodId=\"forge-side\"\n"}}},
      {"forge.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId='forgey'\n"}}},
      {"toml-no-id.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=5\n"}}},
      {"oversized.jar",
       {{"fabric.mod.json", huge_json}, {"META-INF/mods.toml", "[[mods]]\nmodId=\"smaller\"\n"}}},
      {"nothing.jar", {{"assets/readme.txt", "hello"}}},
  };
  fs::create_directories(mods);
  for (const auto& jar : jars) cv::test::write_zip(mods / jar.file, jar.entries);
  cv::test::write_zip(mods / "damaged.jar",
                      {{"fabric.mod.json", R"({"id": "damaged"})"},
                       {"META-INF/mods.toml", "[[mods]]\nmodId=\"undamaged\"\n"}});
  // The jar still opens but this entry can't be read, so the id comes from mods.toml.
  cv::test::damage_zip_entry(mods / "damaged.jar", "fabric.mod.json");
  cv::test::write_file(mods / "plain.jar", "no archive");
  fs::create_directories(mods / "folder.jar");

  auto got = cv::crash::read_mods_list(mods);
  std::vector<std::string> order;
  for (const auto& mod : got) order.push_back(mod.file);
  auto listed = listing(mods);
  // Drops the files that gave no mod, so only the order is compared here; a jar wrongly left out
  // shows in the comparison with expected below.
  std::erase_if(listed, [&](const std::string& name) {
    return std::ranges::find(order, name) == order.end();
  });
  EXPECT_EQ(order, listed);  // listing order kept

  // Sorted by bytes, capitals before small letters, so SHOUTING.JAR leads; expected has to be
  // written in that order.
  std::ranges::sort(got, {}, &ModEntry::file);
  const std::vector<ModEntry> expected = {
      {"loud", "SHOUTING.JAR", "loud"},       {"quilty", "broken-fabric.jar", "Quilty"},
      {"undamaged", "damaged.jar", "undamaged"}, {"forgey", "forge.jar", "forgey"},
      {"neo", "neo.jar", "Neo"},              {"smaller", "oversized.jar", "smaller"},
      {"", "quilt-empty-id.jar", ""},         {"sodium", "sodium.jar", "Sodium"},
  };
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(got[i].file, expected[i].file);
    EXPECT_EQ(got[i].id, expected[i].id);
    EXPECT_EQ(got[i].name, expected[i].name);
  }
  EXPECT_TRUE(cv::crash::read_mods_list(env.root() / "no-mods").empty());
}

TEST(FindMod, FirstDeclaringJarNamedByItsTitle) {
  // The first jar with the id is taken even if a later one has a title: dup-a.jar gets the
  // fallback name, not "Dup B".
  const std::vector<ModEntry> mods = {
      {"dup", "dup-a.jar", ""}, {"dup", "dup-b.jar", "Dup B"}, {"named", "named.jar", "Named"}};
  struct Case {
    const char* id;
    const char* fallback;
    std::optional<cv::ModRef> expected;
  } cases[] = {
      {"dup", "Fallback", cv::ModRef{"dup-a.jar", "Fallback"}},
      {"named", "Fallback", cv::ModRef{"named.jar", "Named"}},
      {"Named", "Fallback", std::nullopt},  // ids compare exactly
      {"", "Fallback", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = cv::crash::find_mod(mods, c.id, c.fallback);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->file, c.expected->file);
      EXPECT_EQ(got->name, c.expected->name);
    }
  }
}

}  // namespace
