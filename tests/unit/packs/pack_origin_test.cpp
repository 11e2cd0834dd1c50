// "pack.json": read leniently where keys are missing, refused where the file
// is not one record, and replaced whole.
#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "packs/pack_origin.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

// Missing keys read as empty, unknown keys are ignored and a file listed twice stays listed twice.
// A repeated key, a value of the wrong type, text after the record, a cut-off record or an array
// instead of an object gives no record at all.
TEST(PackOriginFile, ReadsOneRecordOrNothing) {
  test::TempEnv env;
  struct Case {
    const char* text;
    std::optional<std::vector<std::string>> files;  // nothing: absent
    std::string project;
  } cases[] = {
      {"{}", std::vector<std::string>{}, ""},
      {R"({"project": "abc", "files": ["mods/a.jar", "mods/a.jar"], "extra": 1})",
       std::vector<std::string>{"mods/a.jar", "mods/a.jar"}, "abc"},
      {R"({"files": [], "files": ["x"]})", std::nullopt, ""},
      {R"({"project": 5})", std::nullopt, ""},
      {R"({} {})", std::nullopt, ""},
      {R"({"project": "abc")", std::nullopt, ""},
      {"[]", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    test::write_file(env.root() / "pack.json", c.text);
    auto read = read_pack_origin(env.root() / "pack.json");
    ASSERT_EQ(read.has_value(), c.files.has_value()) << c.text;
    if (!read) continue;
    EXPECT_EQ(read->files, *c.files) << c.text;
    EXPECT_EQ(read->project, c.project) << c.text;
    EXPECT_EQ(read->version_id, "");
    EXPECT_EQ(read->version, "");
    EXPECT_EQ(read->name, "");
  }
  // A file that isn't there reads the same way as a damaged one: as nothing.
  EXPECT_FALSE(read_pack_origin(env.root() / "missing.json"));
}

TEST(PackOriginFile, WritesInKeyOrderAndOnlyInsideTheInstances) {
  test::TempEnv env;
  // Has to come before instance_dir, so that the folder is worked out within this test's
  // environment.
  reset_paths_for_tests();
  fs::path folder = *instance_dir("linked");
  PackContents contents{.name = "Pack", .files = {{.path = "mods/a.jar"}, {.path = "b"}}};
  write_pack_origin("linked", "proj", "v1", "1.0", contents);
  // Compared as exact text, which pins the key order, the indent of two spaces and the lack of a
  // final line break.
  EXPECT_EQ(test::read_file(folder / "pack.json"), R"({
  "project": "proj",
  "version_id": "v1",
  "version": "1.0",
  "name": "Pack",
  "files": [
    "mods/a.jar",
    "b"
  ]
})");
  // The second write lists no files, and the two from the first must be gone: nothing is merged.
  write_pack_origin("linked", "proj", "v2", "2.0", PackContents{});
  EXPECT_EQ(read_pack_origin(folder / "pack.json")->files, std::vector<std::string>{});

  // An id that climbs out of the instances writes nothing and reports nothing to the caller.
  write_pack_origin("../escape", "p", "v", "n", contents);
  EXPECT_FALSE(fs::exists(env.data() / "CorvaneLauncher" / "pack.json"));
  reset_paths_for_tests();
}

}  // namespace
}  // namespace cv::packs
