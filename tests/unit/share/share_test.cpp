// Share codes: an instance shared from one data folder and installed in
// another, the manifest's exact bytes, what is shared and what left out,
// the lookups of stored records, and manifests refused before anything is made.
#include <gtest/gtest.h>

#include "fakes/modrinth.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "share/commands.hpp"
#include "packs/instance_index.hpp"
#include "share/share.hpp"
#include "support/files.hpp"
#include "support/service_world.hpp"
#include "support/temp_env.hpp"

namespace cv::share {
namespace {

namespace fs = std::filesystem;
using test::ServiceWorld;

// Tests put files into an instance's folders, run the share commands, and then read what the
// service and the catalogue were asked. The service side is in world, the catalogue side in
// modrinth, and each keeps its own log of requests.
class Share : public ::testing::Test {
 protected:
  void SetUp() override { modrinth.route(); }
  // An instance record of its own; its content is the test's to write.
  fs::path instance(const std::string& id, const std::string& name, const std::string& loader,
                    const std::string& loader_version = "") {
    // The Minecraft version is the same for every record, so the manifests expected below name
    // 1.20.1. Saving is checked with EXPECT because this function returns a value: the path of the
    // game folder.
    mc::Instance made{.id = id, .name = name, .version = "1.20.1", .loader = loader,
                  .loader_version = loader_version};
    EXPECT_TRUE(mc::save_instance(made));
    return *mc::game_dir(id);
  }
  // The path must match whole: "/v1/share" finds the requests that store a code, not those for
  // "/v1/share/SH0001".
  std::vector<test::RecordedRequest> to(const std::string& path) {
    std::vector<test::RecordedRequest> out;
    for (const auto& r : world.service.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // A catalogue file of a version of its own; answers the version's file entry.
  json catalogue_file(const std::string& name, const std::string& content) {
    // Both ids are made from the file name, so each call in a test needs a name of its own. The
    // version has one file, which is why the first entry is the answer.
    auto version = modrinth.add_version({.id = "v-" + name, .project_id = "p-" + name,
                                         .version_number = "1.0.0",
                                         .files = {{.filename = name, .content = content}}});
    return version["files"][0];
  }
  // A fresh data folder, as on a friend's computer.
  void move_to_another_pc() {
    // Order matters: the new environment has to stand before the paths are reset, and the settings
    // are saved last so that they land in the new folder. The first environment lives on inside
    // world.
    other = std::make_unique<test::TempEnv>();
    reset_paths_for_tests();
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
  }
  // Folders appear with a slash at the end, so a set of just "modpacks/" means that this folder is
  // there and empty.
  std::set<std::string> cache_files() {
    std::set<std::string> out;
    for (const auto& name : test::tree(cache_dir())) out.insert(name);
    return out;
  }

  // Members are destroyed in reverse order, so a second environment in other is gone before the
  // first one in world.
  ServiceWorld world;
  test::ModrinthFake modrinth;
  std::unique_ptr<test::TempEnv> other;
};

TEST_F(Share, AnInstanceTravelsToAnotherDataFolder) {
  auto game = instance("pack", "Pack", "fabric", "0.15.11");
  const std::string sodium = "sodium jar bytes", faithful = "faithful pack bytes";
  auto known_mod = catalogue_file("sodium.jar", sodium);
  auto known_pack = catalogue_file("faithful.zip", faithful);
  // The bytes equal those given to the catalogue, and it is by their hash, not by the file name,
  // that the file is recognised.
  test::write_file(game / "mods" / "sodium.jar", sodium);
  test::write_file(game / "resourcepacks" / "faithful.zip", faithful);
  test::write_file(game / "mods" / "homemade.jar", "not in the catalogue");
  test::write_file(game / "mods" / "corvane-client.jar", "the client mod");
  test::write_file(game / "mods" / "switched.jar.disabled", "off");
  test::write_file(game / "mods" / "folder" / "inner.jar", "in a folder");
  // Known by hash, but none of the version's files has that SHA-1; or no address.
  const std::string other_build = "another build", no_url = "no address";
  test::write_file(game / "mods" / "rebuilt.jar", other_build);
  test::write_file(game / "shaderpacks" / "nourl.zip", no_url);
  auto sha1 = [](const std::string& s) { return test::make_file("", s).sha1; };
  // The lookup finds a version for each of these two hashes, yet neither gives a file to download,
  // so both must end up among those left out.
  modrinth.set_hash_version(sha1(other_build),
                       {{"files", json::array({{{"hashes", {{"sha1", sha1("x")}}}, {"url", "https://cdn.modrinth.com/x"}}})}});
  modrinth.set_hash_version(sha1(no_url), {{"files", json::array({{{"hashes", {{"sha1", sha1(no_url)}}}}})}});

  auto shared = share_create("pack");
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_EQ((*shared)["code"], "SH0001");
  // This is 1,700,000,000 plus 604,800, the seconds in seven days.
  EXPECT_EQ((*shared)["expires"], 1'700'604'800);
  EXPECT_EQ((*shared)["files"], 2);
  // The order of the names isn't fixed, so they are compared as a set; the size check after it
  // would catch a name listed twice.
  auto left = (*shared)["leftOut"].get<std::vector<std::string>>();
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{"homemade.jar", "rebuilt.jar", "nourl.zip"}));
  EXPECT_EQ(left.size(), 3u);
  // All hashes go out in a single request.
  EXPECT_EQ(modrinth.server().count("/v2/version_files"), 1u);
  auto asked = json::parse(modrinth.server().requests().front().body);
  EXPECT_EQ(asked["algorithm"], "sha1");
  // Asked about are sodium, faithful, homemade, corvane-client, rebuilt and nourl. The disabled
  // jar and the one in a sub-folder are never hashed. The client mod is asked about but isn't
  // named as left out.
  EXPECT_EQ(asked["hashes"].size(), 6u);

  auto stored = to("/v1/share");
  ASSERT_EQ(stored.size(), 1u);
  // Writes the expected text of one file entry by hand, with keys in alphabetical order, no spaces
  // and an empty "sha512", because the body is compared byte for byte and not as parsed JSON.
  auto entry = [](const json& file, const std::string& path, int size) {
    return R"({"downloads":[")" + file["url"].get<std::string>() + R"("],"fileSize":)" +
           std::to_string(size) + R"(,"hashes":{"sha1":")" + file["hashes"]["sha1"].get<std::string>() +
           R"(","sha512":""},"path":")" + path + R"("})";
  };
  // The sizes are the lengths of the contents: "sodium jar bytes" is 16 bytes and "faithful pack
  // bytes" is 19. The file from mods comes before the one from resourcepacks.
  EXPECT_EQ(stored[0].body,
            R"({"manifest":{"dependencies":{"fabric-loader":"0.15.11","minecraft":"1.20.1"},)"
            R"("files":[)" + entry(known_mod, "mods/sodium.jar", 16) + "," +
                entry(known_pack, "resourcepacks/faithful.zip", 19) +
                R"(],"formatVersion":1,"game":"minecraft","name":"Pack",)"
                R"("summary":"Shared from the Corvane Launcher","versionId":"1.0.0"}})");

  // From here the first data folder is out of reach, so what arrives can come just from the stored
  // manifest and the downloads.
  move_to_another_pc();
  // Small letters, the hyphen and the space are all forgiven: this asks for SH0001.
  auto looked = share_lookup("sh-00 01");
  ASSERT_TRUE(looked) << looked.error().message;
  EXPECT_EQ(*looked, json({{"files", 2}, {"from", "Steve"}, {"loader", "fabric"},
                           {"name", "Pack"}, {"version", "1.20.1"}}));
  auto imported = share_import("sh0001");
  ASSERT_TRUE(imported) << imported.error().message;
  // The import picks the id, so the files are looked for under the id it answers and not under
  // "pack".
  std::string id = (*imported)["instance"]["id"];
  EXPECT_EQ((*imported)["instance"]["name"], "Pack");
  EXPECT_EQ((*imported)["instance"]["loader"], "fabric");
  EXPECT_EQ((*imported)["instance"]["loader_version"], "0.15.11");
  EXPECT_EQ((*imported)["skipped"], ordered_json::array());
  EXPECT_EQ(test::read_file(*mc::game_dir(id) / "mods" / "sodium.jar"), sodium);
  EXPECT_EQ(test::read_file(*mc::game_dir(id) / "resourcepacks" / "faithful.zip"), faithful);
  // Whatever the import put into the cache is cleared away again; just the empty folder remains.
  EXPECT_EQ(cache_files(), (std::set<std::string>{"modpacks/"}));
  // Reading a code takes no sign-in: the requests of the lookup and of the import carry no
  // Authorization value.
  for (const auto& r : to("/v1/share/SH0001")) EXPECT_EQ(r.header("Authorization"), "");
}

// A blank or empty name gives way to the id, "q", but a name with letters keeps its outer spaces.
// Fabric and Quilt are written with "-loader" added, Forge and NeoForge as they are. A loader that
// isn't matched exactly, such as "Fabric" with a capital, adds no dependency, just like vanilla.
TEST_F(Share, ManifestsFollowTheInstanceRecord) {
  struct Case {
    std::string name, loader, loader_version;
    std::string manifest_name;
    json dependencies;
  } cases[] = {
      {"  ", "quilt", "0.26.0", "q", {{"minecraft", "1.20.1"}, {"quilt-loader", "0.26.0"}}},
      {"", "vanilla", "", "q", {{"minecraft", "1.20.1"}}},
      {" Spaced ", "forge", "47.2.0", " Spaced ", {{"forge", "47.2.0"}, {"minecraft", "1.20.1"}}},
      {"Neo", "neoforge", "21.1.77", "Neo", {{"minecraft", "1.20.1"}, {"neoforge", "21.1.77"}}},
      {"Odd", "Fabric", "1", "Odd", {{"minecraft", "1.20.1"}}},
  };
  for (const auto& c : cases) {
    mc::Instance record{.id = "q", .name = c.name, .version = "1.20.1", .loader = c.loader,
                    .loader_version = c.loader_version};
    // Called directly with an empty file list, so neither the service nor the catalogue takes part
    // in these cases.
    auto manifest = packs::share_manifest(record, json::array());
    EXPECT_EQ(manifest["name"], c.manifest_name) << c.loader;
    EXPECT_EQ(manifest["dependencies"], c.dependencies) << c.loader;
  }

  // Nothing to share: no catalogue request, an empty file list.
  instance("empty", "Empty", "vanilla");
  // With no files there are no hashes to ask about. A code is still made, and its manifest holds
  // the loader and version alone.
  auto shared = share_create("empty");
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_EQ(*shared, json({{"code", "SH0001"}, {"expires", 1'700'604'800}, {"files", 0},
                           {"leftOut", json::array()}}));
  EXPECT_EQ(modrinth.server().requests().size(), 0u);
  EXPECT_EQ(share_create("nobody").error().message, "That instance no longer exists.");
}

TEST_F(Share, TheCatalogueAnswerDecidesWhatIsShared) {
  auto game = instance("pack", "Pack", "fabric", "0.15.11");
  // The catalogue does know this file, so what happens to it below is due to the prepared answers
  // alone.
  catalogue_file("known.jar", "known");
  test::write_file(game / "mods" / "known.jar", "known");

  // A refusal's status is not examined: its body knows no file, so every file
  // is left out and named, and the code is still made.
  modrinth.answer("/v2/version_files", 500, R"({"error":"down for maintenance"})");
  auto refused = share_create("pack");
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ((*refused)["files"], 0);
  EXPECT_EQ((*refused)["leftOut"], json::array({"known.jar"}));
  // This one stored share is the baseline for the last check, where the count must not have grown.
  EXPECT_EQ(to("/v1/share").size(), 1u);

  // A body that isn't JSON stops the sharing, unlike the error object above, which parses and just
  // contains no known hash.
  modrinth.answer("/v2/version_files", 200, "<html>not json</html>");
  auto broken = share_create("pack");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "error decoding response body");
  EXPECT_EQ(to("/v1/share").size(), 1u) << "nothing stored after a failed lookup";
}

// Every file of the three folders is asked about, whatever its name; one the
// catalogue does not know is named by its file name alone.
TEST_F(Share, EveryFileOfTheFoldersIsOfferedOrNamed) {
  auto game = instance("pack", "Pack", "fabric", "0.15.11");
  catalogue_file("known.jar", "known");
  // asked means that the file's hash is sent to the catalogue, named that its file name is in
  // "leftOut". Asked but not named happens in two ways: the file is shared, as known.jar, or it is
  // the client mod, which is dropped without a word.
  struct Case {
    const char* path;
    bool asked, named;
  } cases[] = {
      {"mods/known.jar", true, false},  // shared
      {"mods/Upper.JAR", true, true},
      {"mods/old-forge.zip", true, true},
      {"mods/notes.txt", true, true},
      {"resourcepacks/wrong.jar", true, true},
      {"shaderpacks/s.zip.txt", true, true},
      {"mods/linked.jar", true, true},  // a link to a file elsewhere
      {"mods/corvane-client-1.0.jar", true, false},
      {"mods/off.jar.disabled", false, false},
      {"mods/.w.jar.0123456789abcdef.download", false, false},
      {"shaderpacks/.s.zip.0123456789abcdef.download.part", false, false},
      {"mods/sub/inner.jar", false, false},
      {"mods/folder-link.jar/inner.jar", false, false},  // below a link to a folder
  };
  auto sha1 = [](const std::string& s) { return test::make_file("", s).sha1; };
  std::set<std::string> asked, named;
  for (const auto& c : cases) {
    // Each file holds its own path as content, so each has its own SHA-1 and the posted hashes
    // tell exactly which files were read. known.jar needs the catalogue's content instead.
    std::string content = c.path == std::string("mods/known.jar") ? "known" : c.path;
    fs::path path = game / c.path;
    if (c.path == std::string("mods/linked.jar")) {
      test::write_file(game / "elsewhere.jar", content);
      // Making a link doesn't make the folders above it.
      fs::create_directories(path.parent_path());
      fs::create_symlink(game / "elsewhere.jar", path);
    } else if (c.path == std::string("mods/folder-link.jar/inner.jar")) {
      test::write_file(game / "elsewhere" / "inner.jar", content);
      // The parent of inner.jar is the link itself, "mods/folder-link.jar". So this row covers two
      // things: the folder isn't entered through the link, and the link isn't taken for a jar
      // because of its name.
      fs::create_directory_symlink(game / "elsewhere", path.parent_path());
    } else {
      test::write_file(path, content);
    }
    if (c.asked) asked.insert(sha1(content));
    if (c.named) named.insert(path.filename().string());
  }

  auto shared = share_create("pack");
  ASSERT_TRUE(shared) << shared.error().message;
  EXPECT_EQ((*shared)["files"], 1);
  auto left_out = (*shared)["leftOut"].get<std::vector<std::string>>();
  // Set and size together prove that each expected name is there once and no other.
  EXPECT_EQ(std::set<std::string>(left_out.begin(), left_out.end()), named);
  EXPECT_EQ(left_out.size(), named.size());
  auto posted = modrinth.posted("/v2/version_files");
  ASSERT_EQ(posted.size(), 1u);
  auto hashes = posted[0]["hashes"].get<std::vector<std::string>>();
  // A file reached through a link is hashed by the content it points to, so linked.jar counts here
  // like a plain file.
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), asked);
  EXPECT_EQ(hashes.size(), asked.size());
}

TEST_F(Share, CodesAndStoredRecordsAreReadAsTheyCome) {
  // Spaces and hyphens are dropped and letters made capital before the length is checked, so "
  // SH-00-09 " is SH0009. The code with the accented letter has six characters in seven bytes and
  // is refused. Its literal is split because the digits after \xA9 would otherwise be read as part
  // of the escape.
  struct Code {
    std::string typed;
    std::string error;  // empty: asks for SH0009
  } codes[] = {
      {"sh0009", ""},          {" SH-00-09 ", ""},   {"sH 0 0 0 9", ""},
      {"SH009", "A share code has 6 letters and numbers."},
      {"SH00091", "A share code has 6 letters and numbers."},
      {"SH\xC3\xA9" "009", "A share code has 6 letters and numbers."},
  };
  world.service.set_share("SH0009", {{"manifest", {{"name", "Nine"}}}});
  for (const auto& c : codes) {
    // The count is taken before the call, to show below that a malformed code is refused without
    // asking the service.
    std::size_t before = world.service.requests().size();
    auto got = share_lookup(c.typed);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.typed << ": " << got.error().message;
      EXPECT_EQ((*got)["name"], "Nine");
      EXPECT_EQ(world.service.requests().back().path, "/v1/share/SH0009");
    } else {
      ASSERT_FALSE(got) << c.typed;
      EXPECT_EQ(got.error().message, c.error);
      EXPECT_EQ(world.service.requests().size(), before) << c.typed;
    }
  }

  // Every answer has the same five keys. Without usable data "files" is 0, "loader" is "vanilla"
  // and the rest are null. "files" counts the list's elements whatever they are, so [1, 2, 3]
  // gives 3 and the text "many" gives 0. The loader goes by which key is present, not by its
  // value: fabric wins over quilt, and neoforge over forge even with a number as its version.
  // "from" and "name" pass through unchanged, even as numbers.
  struct Record {
    json record;
    json answer;
  } records[] = {
      {{{"manifest", {{"dependencies", {{"fabric-loader", "1"}, {"quilt-loader", "2"}, {"minecraft", "1.21"}}},
                      {"files", json::array({1, 2, 3})}, {"name", "Both"}}},
        {"from", "Alex"}},
       {{"files", 3}, {"from", "Alex"}, {"loader", "fabric"}, {"name", "Both"}, {"version", "1.21"}}},
      {{{"manifest", {{"dependencies", {{"forge", "47"}}}, {"files", "many"}}}},
       {{"files", 0}, {"from", nullptr}, {"loader", "forge"}, {"name", nullptr}, {"version", nullptr}}},
      {{{"manifest", {{"dependencies", {{"neoforge", 1}, {"forge", "x"}}}, {"name", 5}}}},
       {{"files", 0}, {"from", nullptr}, {"loader", "neoforge"}, {"name", 5}, {"version", nullptr}}},
      {{{"manifest", {{"name", "Plain"}}}, {"from", 7}},
       {{"files", 0}, {"from", 7}, {"loader", "vanilla"}, {"name", "Plain"}, {"version", nullptr}}},
      {{{"manifest", {{"dependencies", "1.20.1"}}}},
       {{"files", 0}, {"from", nullptr}, {"loader", "vanilla"}, {"name", nullptr}, {"version", nullptr}}},
      {{{"from", "Alex"}},
       {{"files", 0}, {"from", "Alex"}, {"loader", "vanilla"}, {"name", nullptr}, {"version", nullptr}}},
      {json::array({1}),
       {{"files", 0}, {"from", nullptr}, {"loader", "vanilla"}, {"name", nullptr}, {"version", nullptr}}},
  };
  for (const auto& r : records) {
    // The same code is used each time, so each record replaces the one before it.
    world.service.set_share("SH0001", r.record);
    auto got = share_lookup("SH0001");
    ASSERT_TRUE(got) << r.record.dump();
    EXPECT_EQ(*got, r.answer) << r.record.dump();
  }

  // This code is well formed, so the refusal comes from the service having no such record and not
  // from the check of the six characters.
  EXPECT_EQ(share_lookup("ZZ9999").error().message,
            "No instance has that code. Codes work for 7 days.");
  // The prepared answer takes the place of the record stored above. An error status is reported by
  // its number; the broken body sent with 200 fails later, at parsing.
  world.service.answer("GET /v1/share/SH0001", {500, ""});
  EXPECT_EQ(share_lookup("SH0001").error().message, "The Corvane service said no (HTTP 500).");
  world.service.answer("GET /v1/share/SH0001", {200, "{broken"});
  EXPECT_EQ(share_import("SH0001").error().message, "error decoding response body");
}

TEST_F(Share, StrangersManifestsAreRefusedWithNothingMade) {
  // Builds a manifest entry with one download address. The SHA-1 "0" could never match a real
  // file, which doesn't matter here because every case must fail before a download.
  auto file = [](const std::string& path, const std::string& url) {
    return json{{"path", path}, {"downloads", json::array({url})}, {"hashes", {{"sha1", "0"}}}};
  };
  const std::string cdn = "https://cdn.modrinth.com/data/a.jar";
  // In the first case a good file stands before the bad one, so the whole list has to be checked
  // before anything is made. Backslashes count as separators, so "mods\..\..\x.jar" climbs out as
  // well. An allowed host is still refused over plain http, with the same message. A record
  // without a manifest is called empty, while a null manifest gets further and fails for want of a
  // Minecraft version.
  struct Case {
    json record;
    std::string error;
  } cases[] = {
      {{{"manifest", {{"dependencies", {{"minecraft", "1.20.1"}}},
                      {"files", json::array({file("mods/ok.jar", cdn), file("../escape.jar", cdn)})}}}},
       "Refused an unsafe path in the game files: ../escape.jar"},
      {{{"manifest", {{"dependencies", {{"minecraft", "1.20.1"}}},
                      {"files", json::array({file("/etc/x.jar", cdn)})}}}},
       "Refused an unsafe path in the game files: /etc/x.jar"},
      {{{"manifest", {{"dependencies", {{"minecraft", "1.20.1"}}},
                      {"files", json::array({file("mods\\..\\..\\x.jar", cdn)})}}}},
       "Refused an unsafe path in the game files: mods\\..\\..\\x.jar"},
      {{{"manifest", {{"dependencies", {{"minecraft", "1.20.1"}}},
                      {"files", json::array({file("mods/a.jar", "https://evil.example/a.jar")})}}}},
       "This pack wants a file from evil.example, which packs aren't allowed to use."},
      {{{"manifest", {{"dependencies", {{"minecraft", "1.20.1"}}},
                      {"files", json::array({file("mods/a.jar", "http://cdn.modrinth.com/a.jar")})}}}},
       "This pack wants a file from cdn.modrinth.com, which packs aren't allowed to use."},
      {{{"from", "Alex"}}, "That code's instance is empty."},
      {{{"manifest", nullptr}}, "This modpack doesn't say which Minecraft version it's for."},
  };
  // In a fresh data folder, anything found afterwards was made by the refused import.
  move_to_another_pc();
  for (const auto& c : cases) {
    world.service.set_share("SH0002", c.record);
    auto got = share_import("SH0002");
    ASSERT_FALSE(got) << c.record.dump();
    EXPECT_EQ(got.error().message, c.error);
    // The folder may be missing or may exist empty; an entry in it would be a half-made instance.
    EXPECT_FALSE(fs::exists(instances_dir()) && !fs::is_empty(instances_dir()))
        << c.record.dump();
    auto cache = cache_files();
    // The cache may likewise hold the empty "modpacks/" folder, but no file left over from the
    // attempt.
    EXPECT_TRUE(cache.empty() || cache == std::set<std::string>{"modpacks/"}) << c.record.dump();
  }
  // Checked once for all the cases together: none of them sent the catalogue a request.
  EXPECT_EQ(modrinth.server().requests().size(), 0u);
}

}  // namespace
}  // namespace cv::share
