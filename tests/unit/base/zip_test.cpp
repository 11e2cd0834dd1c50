/*
 * Checks how entries are read out of zip archives and where an entry's name would land on disk.
 * The fixture writes small archives into a temporary directory; one test opens such an archive and
 * asks for entries under a byte limit, another reads text straight from a path and compares the
 * error messages. The last test needs no archive, as it maps bare names to relative paths.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/zip_maker.hpp"
#include "base/zip.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

class ZipReading : public ::testing::Test {
 protected:
  fs::path archive(const std::vector<cv::test::ZipEntry>& entries) {
    // The counter gives each archive of a test its own name, a0.zip, then a1.zip. Without it the
    // second archive in InstallerText would overwrite the first, which its table still reads.
    auto path = env.root() / ("a" + std::to_string(count++) + ".zip");
    cv::test::write_zip(path, entries);
    return path;
  }
  cv::test::TempEnv env;
  int count = 0;
};

TEST_F(ZipReading, EntryBytesWithLimit) {
  auto path = archive({{"fabric.mod.json", R"({"id": "x"})"},
                       {"META-INF/mods.toml", std::string(1000, 'a')},
                       {"dir/", ""}});
  auto zip = cv::open_zip(path);
  ASSERT_TRUE(zip) << zip.error().message;
  struct Case {
    const char* name;
    // The limit is inclusive: 1000 bytes pass at 1000 and give nothing at 999, the same answer as
    // for a missing entry.
    std::uint64_t limit;
    std::optional<std::string> expected;
  } cases[] = {
      {"fabric.mod.json", 100, R"({"id": "x"})"},
      {"//fabric.mod.json", 100, R"({"id": "x"})"},
      {"META-INF/mods.toml", 1000, std::string(1000, 'a')},
      {"META-INF/mods.toml", 999, std::nullopt},
      {"missing.json", 100, std::nullopt},
      {"FABRIC.MOD.JSON", 100, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cv::zip_entry_bytes(zip->get(), c.name, c.limit), c.expected);
  }
}

TEST_F(ZipReading, InstallerText) {
  // The literal is split because "\xffb" would be read as one hex escape. 0xFF occurs nowhere in
  // UTF-8, so this entry is found but fails to decode.
  auto good = archive({{"version.json", R"({"id": "forge"})"}, {"bad.txt", "a\xff" "b"}});
  auto text = cv::read_zip_text(good, "version.json");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, R"({"id": "forge"})");

  auto not_zip = env.root() / "plain.jar";
  std::ofstream(not_zip) << "this is no archive";
  // There, but in a form the reader cannot open: it counts as missing.
  auto imploded = archive({{"modrinth.index.json", "{}", true}});
  cv::test::set_zip_entry_method(imploded, "modrinth.index.json", 6);
  struct Case {
    fs::path path;
    const char* entry;
    std::string message;
  } cases[] = {
      {good, "install_profile.json", "install_profile.json is missing from the installer."},
      {good, "bad.txt", "stream did not contain valid UTF-8"},
      {env.root() / "absent.jar", "version.json", "No such file or directory (os error 2)"},
      {not_zip, "version.json", "Not a zip archive"},
      {imploded, "modrinth.index.json", "modrinth.index.json is missing from the installer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto got = cv::read_zip_text(c.path, c.entry);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
}

}  // namespace

TEST(ZipEntryNames, WhereAnEntryLandsOrThatItIsSkipped) {
  struct Case {
    std::string name;
    // No value means the entry is skipped, while an empty string means the name resolves to the
    // target folder itself, as "a/.." does. Backslashes separate like slashes, so "a\\..\\..\\x"
    // climbs one level above the start and is skipped.
    std::optional<std::string> lands;
  } cases[] = {
      {"level.dat", "level.dat"},
      {"region/r.0.0.mca", "region/r.0.0.mca"},
      {"region\\r.0.0.mca", "region/r.0.0.mca"},
      {"a/../b", "b"},
      {"./a//b/", "a/b"},
      {"a/..", ""},
      {"x:y", std::nullopt},
      {"C:x", std::nullopt},
      {"c:\\x", std::nullopt},
      {"/abs", std::nullopt},
      {"\\abs", std::nullopt},
      {"..", std::nullopt},
      {"..\\..\\x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"1:x", "1:x"},  // a drive is a letter
  };
  for (const auto& c : cases) EXPECT_EQ(cv::contained_entry_path(c.name), c.lands) << c.name;
}
