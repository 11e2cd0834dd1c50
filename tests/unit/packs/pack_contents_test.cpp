// The modpack index as an install reads it, the index entry as a pack file
// is written, and installing a pack file that is on disk.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include "fakes/modrinth.hpp"
#include "fakes/zip_maker.hpp"
#include "base/path_checks.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/zip.hpp"
#include "base/zip_writer.hpp"
#include "base/digest.hpp"
#include "mc/instance.hpp"
#include "packs/pack_contents.hpp"
#include "packs/install.hpp"
#include "packs/pack_origin.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

json pack_with(json files, json dependencies = {{"minecraft", "1.20.1"}}) {
  return {{"name", "Pack"}, {"dependencies", std::move(dependencies)}, {"files", std::move(files)}};
}

json item(json downloads, json extra = json::object()) {
  json out = {{"path", "mods/a.jar"}, {"downloads", std::move(downloads)}};
  out.update(extra);
  return out;
}

TEST(PackIndex, DownloadsOnlyFromAllowedHttpsHosts) {
  const std::string refused = ", which packs aren't allowed to use.";
  struct Case {
    const char* what;
    json files;
    std::string error;  // empty: read
    std::size_t read = 0;
  } cases[] = {
      {"each allowed host",
       json::array({item({"https://cdn.modrinth.com/a"}), item({"https://github.com/a"}),
                    item({"https://raw.githubusercontent.com/a"}), item({"https://gitlab.com/a"})}),
       "", 4},
      {"a file the client does not use is dropped unchecked",
       json::array({item({"https://evil.example/a"}, {{"env", {{"client", "unsupported"}}}}),
                    item({"https://cdn.modrinth.com/a"}, {{"env", {{"client", "optional"}}}})}),
       "", 1},
      {"http", json::array({item({"http://cdn.modrinth.com/a"})}),
       "This pack wants a file from cdn.modrinth.com" + refused},
      {"upper case", json::array({item({"https://CDN.modrinth.com/a"})}),
       "This pack wants a file from CDN.modrinth.com" + refused},
      {"a port", json::array({item({"https://cdn.modrinth.com:443/a"})}),
       "This pack wants a file from cdn.modrinth.com:443" + refused},
      {"user info is not shown", json::array({item({"https://me:pw@cdn.modrinth.com/a"})}),
       "This pack wants a file from cdn.modrinth.com" + refused},
      {"no address", json::array({item(json::array())}), "This pack wants a file from " + refused},
      {"an address that is no text", json::array({item({5})}),
       "This pack wants a file from " + refused},
      {"a second address does not help",
       json::array({item({"https://evil.example/a", "https://cdn.modrinth.com/a"})}),
       "This pack wants a file from evil.example" + refused},
  };
  for (const auto& c : cases) {
    auto read = read_pack_files(pack_with(c.files));
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.what << ": " << read.error().message;
      EXPECT_EQ(read->files.size(), c.read) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().message, c.error) << c.what;
    }
  }
}

TEST(PackIndex, LoadersVersionsAndFileFields) {
  struct Case {
    json dependencies;
    std::string loader, loader_version;
  } cases[] = {
      {{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}}, "forge", "1.20.1-47.2.0"},
      {{{"minecraft", "1.20.1"}, {"forge", "1.20.1-47.2.0"}}, "forge", "1.20.1-47.2.0"},
      {{{"minecraft", "1.20.1"}, {"neoforge", "47.1.106"}}, "neoforge", "1.20.1-47.1.106"},
      {{{"minecraft", "1.21.1"}, {"neoforge", "21.1.77"}}, "neoforge", "21.1.77"},
      {{{"minecraft", "1.21"}, {"quilt-loader", "0.26"}, {"fabric-loader", "0.16"}}, "fabric", "0.16"},
      {{{"minecraft", "1.21"}, {"fabric-loader", 16}, {"quilt-loader", "0.26"}}, "quilt", "0.26"},
      {{{"minecraft", "1.21"}}, "vanilla", ""},
  };
  for (const auto& c : cases) {
    auto read = read_pack_files(pack_with(json::array(), c.dependencies));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->loader, c.loader) << c.dependencies.dump();
    EXPECT_EQ(read->loader_version, c.loader_version) << c.dependencies.dump();
  }
  auto read = read_pack_files(pack_with(json::array(
      {item({"https://cdn.modrinth.com/a"}, {{"hashes", {{"sha1", "abc"}}}, {"fileSize", 12}}),
       item({"https://cdn.modrinth.com/b"}, {{"fileSize", -1}, {"hashes", {{"sha1", 5}}}}),
       item({"https://cdn.modrinth.com/c"}, {{"fileSize", 1.5}, {"path", 7}})})));
  ASSERT_TRUE(read);
  const auto& files = read->files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].sha1, "abc");
  EXPECT_EQ(files[0].size, 12u);
  EXPECT_EQ(files[1].sha1, std::nullopt);
  EXPECT_EQ(files[1].size, std::nullopt);
  EXPECT_EQ(files[2].size, std::nullopt);
  EXPECT_EQ(files[2].path, "");
  EXPECT_EQ(read->override_folders, (std::vector<std::string>{"overrides", "client-overrides"}));
  EXPECT_EQ(read->name, "Pack");

  auto nothing = read_pack_files(json::array());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->loader, "vanilla");
  EXPECT_EQ(nothing->minecraft_version, "");
}

TEST(PackIndex, ARealIndexReadsWhole) {
  std::ifstream in(std::string(CV_FIXTURES_DIR) +
                   "/modpacks/janstechpack-forge-1.20.1.modrinth.index.json");
  std::stringstream text;
  text << in.rdbuf();
  auto index = parse_json(text.str());
  ASSERT_TRUE(index) << index.error().message;
  auto read = read_pack_files(*index);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->name, "Jan's Tech Pack - 1st Edition");
  EXPECT_EQ(read->loader, "forge");
  EXPECT_EQ(read->loader_version, "1.20.1-47.3.11");
  ASSERT_EQ(read->files.size(), 226u);
  std::uint64_t bytes = 0;
  for (const auto& file : read->files) {
    EXPECT_TRUE(check_relative_path(file.path)) << file.path;
    EXPECT_EQ(file.sha1->size(), 40u) << file.path;
    bytes += file.size.value_or(0);
  }
  EXPECT_EQ(bytes, 444'442'957u);
}

TEST(PackIndex, TheIndexEntryIsDeflatedAndUndated) {
  test::TempEnv env;
  auto path = env.root() / "pack.mrpack";
  const std::string index = R"({"name":"Pack","files":[]})";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    auto writer = open_zip_writer(fd, 6);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_mrpack_index(writer->get(), index.size()));
    ASSERT_TRUE(write_zip_data(writer->get(), index.data(), index.size()));
    ASSERT_TRUE(finish_zip_entry(writer->get()));
    ASSERT_TRUE(close_zip_writer(writer->get()));
  }
  ::close(fd);
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zip_get_num_entries(zip, 0), 1);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
  EXPECT_STREQ(st.name, "modrinth.index.json");
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  std::tm* when = std::localtime(&st.mtime);
  EXPECT_EQ(when->tm_year, 80);
  EXPECT_EQ(when->tm_yday, 0);
  EXPECT_EQ(when->tm_hour * 3600 + when->tm_min * 60 + when->tm_sec, 0);
  zip_discard(zip);
  EXPECT_EQ(read_zip_text(path, "modrinth.index.json"), index);
}

class MrpackFile : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_paths_for_tests();
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
    modrinth.route();
  }
  void TearDown() override { reset_paths_for_tests(); }
  fs::path pack(const json& index) {
    auto path = env.root() / ("p" + std::to_string(count++) + ".mrpack");
    test::write_zip(path, {{"modrinth.index.json", index.dump()},
                           {"overrides/config/a.txt", "from the pack"}});
    return path;
  }
  std::set<std::string> instances() {
    std::set<std::string> out;
    if (fs::exists(instances_dir()))
      for (const auto& e : fs::directory_iterator(instances_dir()))
        out.insert(e.path().filename());
    return out;
  }
  test::TempEnv env;
  test::ModrinthFake modrinth;
  int count = 0;
};

TEST_F(MrpackFile, InstallsAsANewInstanceNamedByTitleOrPack) {
  auto version = modrinth.add_version(
      {.id = "v1", .project_id = "p1", .files = {{.filename = "a.jar", .content = "jar bytes"}}});
  const json& known = version["files"][0];
  json index = pack_with(json::array({item({known["url"]}, {{"hashes", {{"sha1", known["hashes"]["sha1"]}}}})}),
                         {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}});
  auto path = pack(index);
  auto named = install_mrpack_file("  ", path);
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_EQ(named->instance.name, "Pack");
  EXPECT_EQ(named->instance.loader, "fabric");
  EXPECT_EQ(test::read_file(*mc::game_dir(named->instance.id) / "mods" / "a.jar"), "jar bytes");
  EXPECT_EQ(test::read_file(*mc::game_dir(named->instance.id) / "config" / "a.txt"), "from the pack");
  EXPECT_TRUE(fs::exists(path)) << "the file is the caller's";

  auto titled = install_mrpack_file("Mine", path);
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->instance.name, "Mine");
  EXPECT_NE(titled->instance.id, named->instance.id);
}

// A dropped pack is linked by the SHA-1 of its whole file: one the catalogue
// knows gets its "pack.json", one it does not know installs unlinked.
TEST_F(MrpackFile, TheCatalogueLinksAKnownPackByItsHash) {
  auto jar = modrinth.add_version(
      {.id = "v1", .project_id = "p1", .files = {{.filename = "a.jar", .content = "jar bytes"}}});
  auto known_pack = pack(pack_with(json::array({item({jar["files"][0]["url"]})})));
  auto unknown_pack = pack(pack_with(json::array()));
  const std::string known_sha1 = sha1_hex(as_bytes(test::read_file(known_pack)));
  modrinth.add_version({.id = "pv7", .project_id = "packproj", .version_number = "2.1.0",
                        .files = {{.filename = "Pack.mrpack", .content = test::read_file(known_pack)}}});
  struct Case {
    fs::path pack;
    std::string sha1;
    std::optional<PackOrigin> origin;
  } cases[] = {
      {known_pack, known_sha1, PackOrigin{"packproj", "pv7", "2.1.0", "Pack", {"mods/a.jar"}}},
      {unknown_pack, sha1_hex(as_bytes(test::read_file(unknown_pack))), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pack.filename().string());
    auto installed = install_mrpack_file("", c.pack);
    ASSERT_TRUE(installed) << installed.error().message;
    auto origin = read_pack_origin(*instance_dir(installed->instance.id) / "pack.json");
    EXPECT_EQ(write_value(origin).dump(), write_value(c.origin).dump());
    bool asked = false;
    for (const auto& r : modrinth.server().requests())
      asked = asked || (r.path == "/v2/version_file/" + c.sha1 && r.query == "algorithm=sha1");
    EXPECT_TRUE(asked);
  }
}

TEST_F(MrpackFile, RefusalsLeaveNoInstance) {
  auto not_a_pack = env.root() / "plain.zip";
  test::write_zip(not_a_pack, {{"readme.txt", "hi"}});
  EXPECT_EQ(install_mrpack_file("", not_a_pack).error().message,
            "That isn't a modpack file (.mrpack).");
  EXPECT_EQ(install_mrpack_file("", env.root() / "missing.mrpack").error().message,
            "That isn't a modpack file (.mrpack).");
  EXPECT_EQ(install_mrpack_file("", pack(pack_with(json::array(), {{"forge", "1"}}))).error().message,
            "This modpack doesn't say which Minecraft version it's for.");
  // The reader's own description and where it stopped, not the library's code.
  auto malformed = env.root() / "malformed.mrpack";
  test::write_zip(malformed, {{"modrinth.index.json", "{\n  \"files\": [x]\n}"}});
  EXPECT_EQ(install_mrpack_file("", malformed).error().message,
            "syntax error while parsing value - invalid literal; last read: '\"files\": [x' at "
            "line 2 column 13");
  EXPECT_TRUE(instances().empty());
  // An unsafe path is found after the instance is made: it is removed again.
  auto unsafe = install_mrpack_file(
      "", pack(pack_with(json::array({item({"https://cdn.modrinth.com/x"}, {{"path", "../x"}})}))));
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message, "Refused an unsafe path in the game files: ../x");
  EXPECT_TRUE(instances().empty());
}

}  // namespace
}  // namespace cv::packs
