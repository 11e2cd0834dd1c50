/*
 * Runs the asset, logging and client jar steps against a fake download site and a temporary data
 * folder. JSON is decoded into a version document; each prepare step reads its part of it, adds
 * downloads to the caller's list and returns a result or an error. The asset index itself is
 * fetched and checked at once, because the list is built from its content. Later tests put files
 * in place by hand to exercise the steps that copy or link. Expected paths are worked out from
 * data(), so they follow the folder of the running test.
 */
#include <gtest/gtest.h>

#include <set>

#include "fakes/game_content.hpp"
#include "base/paths.hpp"
#include "mc/assets.hpp"
#include "mc/client_jar.hpp"
#include "mc/logging_config.hpp"
#include "net/download.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;
using cv::json;
using cv::test::GameContent;
using cv::test::ServedFile;
using cv::test::read_file;
using cv::test::write_file;

class GameContentTest : public ::testing::Test {
 protected:
  // The members are already constructed when this runs, so the paths are reset with the temporary
  // environment in place. The empty retry sleep keeps a download that is tried again from holding
  // up the test.
  void SetUp() override {
    cv::reset_paths_for_tests();
    site.route();
    cv::net::set_retry_sleep([](std::chrono::milliseconds) {});
  }
  void TearDown() override { cv::reset_paths_for_tests(); }

  // Asks for the folder on each call instead of storing it, so the answer follows the reset in
  // SetUp.
  fs::path data() const { return cv::data_dir(); }
  // Serves an index of the given objects and answers the version's "assetIndex".
  json serve_index(const std::string& id, const std::map<std::string, ServedFile>& objects,
                   cv::test::AssetIndexFlags flags = {}) {
    // The member is built from the file as served, so that the size and digest it names fit the
    // bytes the site sends.
    auto file = site.add_file(cv::test::kAssetHost, "/indexes/" + id + ".json",
                              cv::test::asset_index_text(objects, flags));
    return cv::test::asset_index_member(id, file);
  }

  // Declared before site, so it is constructed first and destroyed last.
  cv::test::TempEnv env;
  GameContent site;
};

TEST_F(GameContentTest, AssetObjectsFollowTheIndex) {
  auto sound = site.add_asset_object("ogg bytes");
  auto lang = site.add_asset_object("lang bytes");
  // Six digits and 34 zeros make the 40 of a SHA-1. The capitals show that the URL and the path
  // keep the hash as written while the digest in the list is lower-cased.
  const std::string upper = "ABC123" + std::string(34, '0');
  json index = {{"objects",
                 {{"minecraft/sounds/a.ogg", {{"hash", sound.sha1}, {"size", sound.size}}},
                  {"minecraft/lang/en.json", {{"hash", lang.sha1}}},
                  {"same/hash/again.ogg", {{"hash", sound.sha1}, {"size", sound.size}}},
                  {"negative-size", {{"hash", upper}, {"size", -1}}}}}};
  auto file = site.add_file(cv::test::kAssetHost, "/indexes/5.json", index.dump());
  json merged = {{"assetIndex", cv::test::asset_index_member("5", file)}};

  cv::mc::DownloadList list;
  auto got = cv::mc::prepare_assets(cv::mc::decode_version_document(merged), list);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->id, "5");
  EXPECT_EQ(got->document, index);
  EXPECT_EQ(read_file(data() / "assets/indexes/5.json"), index.dump());

  struct Want {
    std::string url;
    fs::path path;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
  };
  // Key order of the index; both names of one hash listed (the queue drops the second).
  fs::path objects = data() / "assets/objects";
  // The lang object leads although it was written second, since its name sorts before the sounds.
  // A size that is absent or negative, such as -1, is listed as unknown and doesn't fail the list.
  std::vector<Want> want = {
      {lang.url, objects / lang.sha1.substr(0, 2) / lang.sha1, lang.sha1, std::nullopt},
      {sound.url, objects / sound.sha1.substr(0, 2) / sound.sha1, sound.sha1, sound.size},
      {"https://resources.download.minecraft.net/AB/" + upper, objects / "AB" / upper,
       "abc123" + std::string(34, '0'), std::nullopt},
      {sound.url, objects / sound.sha1.substr(0, 2) / sound.sha1, sound.sha1, sound.size},
  };
  // Must stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(list.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].url, want[i].url);
    EXPECT_EQ(list[i].path, want[i].path);
    EXPECT_EQ(list[i].sha1, want[i].sha1);
    EXPECT_EQ(list[i].size, want[i].size);
  }
}

// A skipped object would leave a check that says it is done with a file missing.
TEST_F(GameContentTest, AnObjectWithoutAProperHashFailsTheList) {
  auto sound = site.add_asset_object("ogg bytes");
  const json good = {{"hash", sound.sha1}, {"size", sound.size}};
  // Each entry breaks one rule. Dropping the first digit leaves 39 and adding one makes 41, while
  // dropping one and adding "g" keeps the length at 40, so that only the check for hexadecimal
  // digits can refuse it.
  struct Case {
    std::string label;
    json object;
  } cases[] = {
      {"short", {{"hash", "ab"}, {"size", 1}}},
      {"39 digits", {{"hash", sound.sha1.substr(1)}}},
      {"41 digits", {{"hash", sound.sha1 + "0"}}},
      {"not hexadecimal", {{"hash", sound.sha1.substr(1) + "g"}}},
      {"not a string", {{"hash", 5}}},
      {"no hash", {{"size", 1}}},
      {"not an object", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The good name sorts before the bad one, so a valid object comes first in the index. The list
    // must still end up empty, not holding that one download.
    json index = {{"objects", {{"a/good.ogg", good}, {"b/bad.ogg", c.object}}}};
    // The label is also the id, so each case has an index file of its own and can't pick up one
    // stored by an earlier case.
    auto file = site.add_file(cv::test::kAssetHost, "/indexes/" + c.label + ".json", index.dump());
    cv::mc::DownloadList list;
    auto got = cv::mc::prepare_assets(
        cv::mc::decode_version_document({{"assetIndex", cv::test::asset_index_member(c.label, file)}}),
        list);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "The asset list couldn't be read: \"b/bad.ogg\" has no proper hash.");
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(GameContentTest, RealIndexIsCheckedByItsDigestAndListsEveryObject) {
  auto text = cv::test::fixture_text("assets/1.12.trimmed.json");
  auto file = site.add_file(cv::test::kAssetHost, "/v1/packages/1.12.json", text);

  json tampered = {{"assetIndex", cv::test::asset_index_member("1.12", file)}};
  // Only the digest is changed; the size still fits, so the refusal comes from comparing the
  // digest. No index file may remain afterwards, because a file of the right size would later be
  // taken without hashing.
  tampered["assetIndex"]["sha1"] = std::string(40, '0');
  cv::mc::DownloadList none;
  auto refused = cv::mc::prepare_assets(cv::mc::decode_version_document(tampered), none);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Could not download " + file.url + " (checksum mismatch)");
  EXPECT_FALSE(fs::exists(data() / "assets/indexes/1.12.json"));

  cv::mc::DownloadList list;
  auto got = cv::mc::prepare_assets(
      cv::mc::decode_version_document({{"assetIndex", cv::test::asset_index_member("1.12", file)}}), list);
  ASSERT_TRUE(got) << got.error().message;
  const json& objects = got->document["objects"];
  ASSERT_EQ(list.size(), objects.size());
  std::set<fs::path> paths;
  // Walks the list in step with the index, which also checks the order. The size check above keeps
  // this iterator from running past the end.
  auto item = list.begin();
  for (const auto& [name, object] : objects.items()) {
    SCOPED_TRACE(name);
    std::string hash = object["hash"];
    // Objects are stored under the first two digits of their hash, on the server as on disk.
    EXPECT_EQ(item->url, "https://resources.download.minecraft.net/" + hash.substr(0, 2) + "/" + hash);
    EXPECT_EQ(item->path, cv::mc::asset_object_path(hash));
    EXPECT_EQ(item->size, object["size"].get<std::uint64_t>());
    paths.insert(item->path);
    ++item;
  }
  // Names that share a hash share one file.
  EXPECT_LT(paths.size(), list.size());
}

TEST_F(GameContentTest, PresentIndexIsNotFetchedAgainAndMissingIdMeansLegacy) {
  auto object = site.add_asset_object("x");
  json member = serve_index("legacy", {{"x.txt", object}});
  // Only the id goes. The URL, digest and size stay, so the download still works and the file name
  // has to come from the fallback.
  member.erase("id");
  json merged = {{"assetIndex", member}};
  cv::mc::DownloadList first, second;
  auto got = cv::mc::prepare_assets(cv::mc::decode_version_document(merged), first);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->id, "legacy");
  EXPECT_TRUE(fs::is_regular_file(data() / "assets/indexes/legacy.json"));
  ASSERT_TRUE(cv::mc::prepare_assets(cv::mc::decode_version_document(merged), second));
  // Still one request after two runs: the second run read the index from disk, yet it fills its
  // own list all the same.
  EXPECT_EQ(site.server().count("/indexes/legacy.json"), 1u);
  EXPECT_EQ(second.size(), 1u);

  // A wrong-sized index is fetched again; its content is never hashed.
  write_file(data() / "assets/indexes/legacy.json", "{}");
  cv::mc::DownloadList third;
  ASSERT_TRUE(cv::mc::prepare_assets(cv::mc::decode_version_document(merged), third));
  EXPECT_EQ(site.server().count("/indexes/legacy.json"), 2u);
  // One object again shows that the new file was read: the two-byte {} put there above has no
  // objects to list.
  EXPECT_EQ(third.size(), 1u);
}

TEST_F(GameContentTest, AssetIndexFailures) {
  site.server().serve_status("/indexes/gone.json", 404);
  // Served with a fitting size and digest, so the download succeeds and the failure comes from
  // parsing the text.
  auto broken = site.add_file(cv::test::kAssetHost, "/indexes/broken.json", "{not json");
  // The unsafe id comes with a URL that the site doesn't serve. Getting the message about the
  // name, not one about a download, shows that the id is checked before anything is fetched.
  struct Case {
    std::string label;
    json merged;
    std::string message;
  } cases[] = {
      {"no member", json::object(), "This version has no asset list."},
      {"not an object", {{"assetIndex", "1.12"}}, "This version has no asset list."},
      {"unsafe id", {{"assetIndex", {{"id", "../up"}, {"url", "https://x"}}}},
       "\"../up\" can't be used as a name."},
      {"download fails",
       {{"assetIndex", {{"id", "gone"}, {"url", "https://resources.download.minecraft.net/indexes/gone.json"}}}},
       "Could not download https://resources.download.minecraft.net/indexes/gone.json "
       "(HTTP 404 Not Found)"},
      {"unreadable", {{"assetIndex", cv::test::asset_index_member("broken", broken)}},
       "The asset list couldn't be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cv::mc::DownloadList list;
    auto got = cv::mc::prepare_assets(cv::mc::decode_version_document(c.merged), list);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
    // A failed call must leave the caller's list as it was, or downloads would be queued for a
    // version that can't start.
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(GameContentTest, LegacyFoldersAreFilledByCopyingOnce) {
  auto a = site.add_asset_object("sound a");
  auto b = site.add_asset_object("lang b");
  // The flags choose the folder. A virtual index gets one named after the index id, here pre-1.6;
  // a resources index fills the folder of the instance, here old; with neither flag the result is
  // the assets folder itself.
  struct Case {
    std::string label;
    cv::test::AssetIndexFlags flags;
    fs::path folder;
  } cases[] = {
      {"virtual", {.is_virtual = true}, data() / "assets/virtual/pre-1.6"},
      {"resources", {.map_to_resources = true}, data() / "instances/old/minecraft/resources"},
      {"modern", {}, data() / "assets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The entry with the hash zz is passed over and the copy succeeds, unlike in prepare_assets,
    // where one bad hash fails the whole list.
    json index = json::parse(cv::test::asset_index_text(
        {{"sound/a.ogg", a}, {"lang/b.lang", b}, {"bad", {.sha1 = "zz"}}}, c.flags));
    cv::mc::AssetIndex asset_index{"pre-1.6", index};
    // The objects are written by hand because this step takes no download list: it expects them to
    // be in the object store already.
    for (const auto& object : {a, b})
      write_file(cv::mc::asset_object_path(object.sha1), object.content);

    auto folder = cv::mc::prepare_assets_folder("old", asset_index);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, c.folder);
    // An index without flags is used straight from the object store, so no file may appear under
    // its real name.
    if (c.label == "modern") {
      EXPECT_FALSE(fs::exists(c.folder / "sound"));
      continue;
    }
    EXPECT_EQ(read_file(c.folder / "sound/a.ogg"), "sound a");
    EXPECT_EQ(read_file(c.folder / "lang/b.lang"), "lang b");
    EXPECT_FALSE(fs::exists(c.folder / "bad"));
    // A second run leaves an existing copy as it is, even one that differs.
    write_file(c.folder / "sound/a.ogg", "edited");
    ASSERT_TRUE(cv::mc::prepare_assets_folder("old", asset_index));
    EXPECT_EQ(read_file(c.folder / "sound/a.ogg"), "edited");
  }
}

TEST_F(GameContentTest, LegacyCopyFailures) {
  fs::path target = data() / "assets/virtual/legacy";
  // Well-formed, but no object is stored under it. The first case therefore fails in the copy
  // itself, while the other two must be refused for their names before the missing object matters.
  std::string hash(40, 'a');
  struct Case {
    std::string label;
    json index;
    std::string message;
  } cases[] = {
      {"missing object", {{"objects", {{"a.ogg", {{"hash", hash}}}}}},
       "No such file or directory (os error 2)"},
      {"climbing name", {{"objects", {{"../../escape.ogg", {{"hash", hash}}}}}},
       "Refused an unsafe path in the game files: ../../escape.ogg"},
      {"absolute name", {{"objects", {{"/etc/escape", {{"hash", hash}}}}}},
       "Refused an unsafe path in the game files: /etc/escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto done = cv::mc::copy_legacy_assets(c.index, target);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.message);
  }
  // The target is assets/virtual/legacy, so two steps up lead to assets, which is where the
  // climbing name would have put its file.
  EXPECT_FALSE(fs::exists(data() / "assets/escape.ogg"));
}

TEST_F(GameContentTest, LoggingConfiguration) {
  auto xml = site.add_file(cv::test::kAssetHost, "/log/client-1.12.xml", "<Configuration/>");
  json with_logging = {{"logging", cv::test::logging_member("client-1.12.xml", xml)}};
  cv::mc::DownloadList list;
  auto got = cv::mc::prepare_logging_config(cv::mc::decode_version_document(with_logging), list);
  ASSERT_TRUE(got) << got.error().message;
  fs::path path = data() / "assets/log_configs/client-1.12.xml";
  EXPECT_EQ(*got, "-Dlog4j.configurationFile=" + path.string());
  // The configuration is listed for download, and the argument above already names the path where
  // it will be stored. The argument is only usable once the list has been worked through.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].url, xml.url);
  EXPECT_EQ(list[0].path, path);
  EXPECT_EQ(list[0].sha1, xml.sha1);
  EXPECT_EQ(list[0].size, xml.size);

  // A missing argument or file simply means no logging argument. A file with an unusable id is an
  // error instead: an absent id is read as an empty string and fails the same name check as ../x.
  struct Case {
    std::string label;
    json merged;
    std::optional<std::string> message;  // nothing: no argument and no download
  } cases[] = {
      {"no logging", json::object(), std::nullopt},
      {"argument not text", {{"logging", {{"client", {{"argument", 1}, {"file", {{"id", "a"}}}}}}}},
       std::nullopt},
      {"no file", {{"logging", {{"client", {{"argument", "-D${path}"}}}}}}, std::nullopt},
      {"file without id", {{"logging", {{"client", {{"argument", "-D${path}"}, {"file", json::object()}}}}}},
       "\"\" can't be used as a name."},
      {"unsafe id", {{"logging", {{"client", {{"argument", "-D${path}"}, {"file", {{"id", "../x"}}}}}}}},
       "\"../x\" can't be used as a name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cv::mc::DownloadList none;
    auto result = cv::mc::prepare_logging_config(cv::mc::decode_version_document(c.merged), none);
    // Holds for the refused cases too: the name is checked before the download is added.
    EXPECT_TRUE(none.empty());
    if (c.message) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, *c.message);
    } else {
      // The result has two layers. The outer one says that nothing failed, and the empty optional
      // inside says that there is no argument to pass.
      ASSERT_TRUE(result);
      EXPECT_FALSE(*result);
    }
  }
}

TEST_F(GameContentTest, EveryPathPlaceholderIsFilled) {
  // The placeholder stands twice, so replacing just the first one would fail. The file has an id
  // but no URL, and it is still listed, with an empty URL.
  json merged = {{"logging", {{"client", {{"argument", "${path}|${path}"}, {"file", {{"id", "c.xml"}}}}}}}};
  cv::mc::DownloadList list;
  auto got = cv::mc::prepare_logging_config(cv::mc::decode_version_document(merged), list);
  ASSERT_TRUE(got);
  std::string path = (data() / "assets/log_configs/c.xml").string();
  // The first star opens the result and the second the optional inside it.
  EXPECT_EQ(**got, path + "|" + path);
  EXPECT_EQ(list[0].url, "");
}

TEST_F(GameContentTest, ClientJarIdAndDownload) {
  // The digest "ab" is far too short for a SHA-1, yet it is passed on to the list unchanged; this
  // step doesn't check its form.
  json client = {{"url", "https://piston-data.mojang.com/client.jar"}, {"sha1", "ab"}, {"size", 7}};
  struct Case {
    std::string label;
    json merged;
    // Used as the jar's name when the document names none or gives an empty text: "" with the root
    // id 1.12.2 yields 1.12.2. A jar that is named wins over it, as for the fabric-loader entry.
    std::string root_id;
    std::string jar_id;  // empty: refused
    bool download;
  } cases[] = {
      {"own jar", {{"downloads", {{"client", client}}}}, "1.20.1", "1.20.1", true},
      {"named jar", {{"jar", "1.20.1"}}, "fabric-loader-1.20.1", "1.20.1", false},
      {"empty jar text", {{"jar", ""}}, "1.12.2", "1.12.2", false},
      {"no id at all", json::object(), "", "", false},
      {"unsafe jar", {{"jar", "../x"}}, "1.12.2", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cv::mc::DownloadList list;
    auto document = cv::mc::decode_version_document(c.merged, c.root_id);
    auto got = cv::mc::prepare_client_jar(document, list);
    if (c.jar_id.empty()) {
      ASSERT_FALSE(got);
      // The name is taken from the decoded document, so the same line expects "" when there is no
      // id at all and ../x for the unsafe jar.
      EXPECT_EQ(got.error().message, "\"" + document.jar + "\" can't be used as a name.");
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.jar_id);
    // Without a client download the call still succeeds and returns the id, and the list stays
    // empty.
    ASSERT_EQ(list.size(), c.download ? 1u : 0u);
    if (c.download) {
      EXPECT_EQ(list[0].url, "https://piston-data.mojang.com/client.jar");
      // The path can be written out because only the first case has a download. Folder and file
      // both carry the jar's id.
      EXPECT_EQ(list[0].path, data() / "versions/1.20.1/1.20.1.jar");
      EXPECT_EQ(list[0].sha1, "ab");
      EXPECT_EQ(list[0].size, 7u);
    }
  }
}

TEST_F(GameContentTest, ProfileJarIsAHardLinkToItsParentsJar) {
  write_file(cv::mc::client_jar_path("1.20.1"), "jar bytes");
  // The profile comes first and the version whose jar it shares second; swapped, the call would
  // look for a jar that the profile doesn't have yet.
  ASSERT_TRUE(cv::mc::link_client_jar("fabric-1.20.1", "1.20.1"));
  fs::path own = data() / "versions/fabric-1.20.1/fabric-1.20.1.jar";
  EXPECT_EQ(cv::mc::client_jar_path("fabric-1.20.1"), own);
  EXPECT_EQ(read_file(own), "jar bytes");
  // Two names for one file. A plain copy would hold the same bytes but have a count of 1.
  EXPECT_EQ(fs::hard_link_count(own), 2u);

  // An existing jar of the profile stays; the version's own jar is never linked.
  write_file(own, "kept");
  ASSERT_TRUE(cv::mc::link_client_jar("fabric-1.20.1", "1.20.1"));
  EXPECT_EQ(read_file(own), "kept");
  // With equal ids the source and the target are the same path, so the call has to succeed without
  // linking anything.
  ASSERT_TRUE(cv::mc::link_client_jar("1.20.1", "1.20.1"));

  // No jar was written for 1.7.10, so there is nothing to link to, and the system's own error text
  // is passed on.
  auto missing = cv::mc::link_client_jar("forge-1.7", "1.7.10");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

}  // namespace
