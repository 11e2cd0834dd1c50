// A CurseForge modpack manifest read into pack contents: the loader entry it
// names, the required files looked up and sorted into folders by their
// project's class, and the files that cannot be installed named.
#include <gtest/gtest.h>

#include "fakes/curseforge.hpp"
#include "net/http.hpp"
#include "packs/pack_contents.hpp"

namespace cv::packs {
namespace {

json manifest_with(json loaders, json files = json::array()) {
  return {{"minecraft", {{"version", "1.20.1"}, {"modLoaders", std::move(loaders)}}},
          {"files", std::move(files)},
          {"name", "Cursed"}};
}

class CurseForgeManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    curseforge.route();
    answer_files(json::array());
    answer_projects(json::array());
  }
  void TearDown() override { net::clear_routes(); }
  void answer_files(json data) {
    curseforge.answer("/v1/mods/files", 200, json({{"data", std::move(data)}}).dump());
  }
  void answer_projects(json data) {
    curseforge.answer("/v1/mods", 200, json({{"data", std::move(data)}}).dump());
  }
  std::vector<json> bodies() {
    std::vector<json> out;
    for (const auto& r : curseforge.server().requests()) out.push_back(json::parse(r.body));
    return out;
  }
  test::CurseForgeFake curseforge;
};

TEST_F(CurseForgeManifest, TheLoaderEntry) {
  struct Case {
    json loaders;
    std::string loader, version;
  } cases[] = {
      {json::array({{{"id", "forge-47.2.0"}, {"primary", false}},
                    {{"id", "fabric-0.15.0"}, {"primary", true}}}),
       "fabric", "0.15.0"},
      {json::array({{{"id", "forge-47.2.0"}}, {{"id", "fabric-0.15.0"}}}), "forge",
       "1.20.1-47.2.0"},
      {json::array({{{"id", "neoforge-47.1.106"}}}), "neoforge", "1.20.1-47.1.106"},
      {json::array({{{"id", "quilt-"}, {"primary", true}}}), "quilt", ""},
      {json::array({{{"id", "rift-1.0"}}}), "vanilla", ""},
      {json::array({{{"id", "forge"}}}), "vanilla", ""},
      {json::array({{{"id", 5}}}), "vanilla", ""},
      {json::array(), "vanilla", ""},
  };
  for (const auto& c : cases) {
    auto read = read_curseforge_manifest(manifest_with(c.loaders), "test-key");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->loader, c.loader) << c.loaders.dump();
    EXPECT_EQ(read->loader_version, c.version) << c.loaders.dump();
    EXPECT_EQ(read->minecraft_version, "1.20.1");
    EXPECT_EQ(read->name, "Cursed");
  }
}

TEST_F(CurseForgeManifest, RequiredFilesAreLookedUpAndSortedByClass) {
  answer_files(json::parse(R"([
    {"modId": 10, "fileName": "shader.zip", "downloadUrl": "https://edge.forgecdn.net/s",
     "fileLength": 7, "hashes": [{"value": "md5", "algo": 2}, {"value": "aa11", "algo": 1}]},
    {"modId": 11, "fileName": "pack.zip", "downloadUrl": "https://edge.forgecdn.net/r",
     "fileLength": -3},
    {"modId": 12, "fileName": "gone.jar", "downloadUrl": null},
    {"modId": 13, "fileName": "plain.jar", "downloadUrl": "http://edge.forgecdn.net/p"},
    "not an object",
    {"modId": 99, "fileName": "mod.jar", "downloadUrl": "https://edge.forgecdn.net/m"}
  ])"));
  answer_projects(json::parse(R"([{"id": 10, "classId": 6552}, {"id": 11, "classId": 6},
    {"id": 11, "classId": 12}, {"id": "12", "classId": 6552}])"));
  json files = json::parse(R"([
    {"projectID": 10, "fileID": 100, "required": true},
    {"projectID": 11, "fileID": 101},
    {"projectID": 12, "fileID": 102, "required": "yes"},
    {"projectID": 13, "fileID": 103, "required": false},
    {"projectID": -1, "fileID": 104},
    {"fileID": 1.5, "projectID": 99}
  ])");
  auto read = read_curseforge_manifest(manifest_with(json::array(), files), "test-key");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(bodies(), (std::vector<json>{{{"fileIds", {100, 101, 102, 104}}},
                                        {{"modIds", {10, 11, 12, 99}}}}));
  ASSERT_EQ(read->files.size(), 3u);
  EXPECT_EQ(read->files[0].path, "shaderpacks/shader.zip");
  EXPECT_EQ(read->files[0].sha1, "aa11");
  EXPECT_EQ(read->files[0].size, 7u);
  EXPECT_EQ(read->files[1].path, "resourcepacks/pack.zip");
  EXPECT_EQ(read->files[1].size, std::nullopt);
  EXPECT_EQ(read->files[2].path, "mods/mod.jar");
  EXPECT_EQ(read->files[2].url, "https://edge.forgecdn.net/m");
  EXPECT_EQ(read->skipped, (std::vector<std::string>{"gone.jar", "plain.jar", ""}));
  EXPECT_EQ(read->override_folders, std::vector<std::string>{"overrides"});
}

TEST_F(CurseForgeManifest, OverrideFolderAndRefusals) {
  json manifest = manifest_with(json::array());
  manifest["overrides"] = "";
  auto read = read_curseforge_manifest(manifest, "k");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->override_folders, std::vector<std::string>{""});

  answer_files(json::parse(
      R"([{"modId": 1, "fileName": "../evil.jar", "downloadUrl": "https://edge.forgecdn.net/e"}])"));
  EXPECT_EQ(read_curseforge_manifest(manifest, "k").error().message,
            "Refused the file name ../evil.jar.");

  curseforge.answer("/v1/mods", 403, "{}");
  EXPECT_EQ(read_curseforge_manifest(manifest, "k").error().message,
            "CurseForge turned the launcher's key away. Try again later.");
}

TEST(ClassIds, OnlyWholeNumbersMap) {
  auto classes = read_class_ids(json::parse(
      R"([{"id": 1, "classId": 6552}, {"id": 2, "classId": -1}, {"id": 3}, 5,
          {"id": 1, "classId": 12}, {"id": 4.5, "classId": 6}, {"id": 7, "classId": 6}])"));
  EXPECT_EQ(classes, (std::map<std::uint64_t, std::uint64_t>{{1, 12}, {7, 6}}));
  EXPECT_TRUE(read_class_ids(json::object()).empty());
}

}  // namespace
}  // namespace cv::packs
