// Modpacks over HTTP through the loopback test host against the Modrinth
// fake, with ".mrpack" versions built at test time: installing from the
// catalogue, the link's status and update, exporting to Downloads and
// importing the bytes again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "fakes/corvane_service.hpp"
#include "fakes/curseforge.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/modrinth.hpp"
#include "fakes/test_ca.hpp"
#include "fakes/zip_maker.hpp"
#include "base/digest.hpp"
#include "host_case.hpp"
#include "host_program.hpp"
#include "base/settings.hpp"
#include "base/paths.hpp"
#include "content/kinds.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "catalogue/client.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "mc/running_games.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/events.hpp"
#include "support/progress.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPack = "skypack";

using test::post_bytes;

json with_path(json entry, const std::string& path) {
  entry["path"] = path;
  return entry;
}

std::vector<std::string> stages(const std::vector<ordered_json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string stage = e["stage"];
    if (out.empty() || out.back() != stage) out.push_back(stage);
  }
  return out;
}

class ModpacksThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    HostCase::SetUp();
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
    modrinth.add_project({.id = kPack, .slug = "sky-pack", .title = "Sky Pack",
                          .project_type = "modpack"});
  }
  void TearDown() override {
    HostCase::TearDown();
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }

  // A file on the catalogue's file host, listed at path in an index.
  json pack_file(const std::string& path, const std::string& content) {
    auto served = modrinth.server().serve_file("/data/files/" + path, content);
    return {{"path", path},
            {"hashes", {{"sha1", served.sha1}}},
            {"downloads", {std::string("https://cdn.modrinth.com") + served.path}},
            {"fileSize", served.size}};
  }
  static json index_of(json files, json dependencies = {{"minecraft", "1.20.1"},
                                                        {"fabric-loader", "0.15.11"}}) {
    return {{"formatVersion", 1}, {"game", "minecraft"}, {"name", "Sky Pack"},
            {"files", std::move(files)}, {"dependencies", std::move(dependencies)}};
  }
  // A version of the pack whose one file is the ".mrpack" of index and entries.
  json add_pack_version(const std::string& id, const std::string& number, const json& index,
                        const std::vector<test::ZipEntry>& entries = {},
                        const std::string& type = "release") {
    return modrinth.add_version({.id = id, .project_id = kPack, .version_number = number,
                                 .version_type = type, .game_versions = {}, .loaders = {},
                                 .files = {{.filename = id + ".mrpack",
                                            .content = test::mrpack_bytes(index, entries)}}});
  }
  void list_versions(const std::vector<json>& newest_first) {
    modrinth.answer(std::string("/v2/project/") + kPack + "/version", 200,
                    json(newest_first).dump());
  }
  std::pair<int, json> install(const std::string& title = "") {
    return call("install_modpack", {{"source", "modrinth"}, {"project", kPack}, {"title", title}});
  }
  std::set<std::string> instance_folders() {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_dir() / "instances", ec))
      out.insert(e.path().filename());
    return out;
  }
  std::size_t downloads_of(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& r : modrinth.server().requests()) n += r.path.starts_with(prefix);
    return n;
  }

  test::ModrinthFake modrinth;
};

TEST_F(ModpacksThroughHost, InstallMakesAnInstanceWithProgressOverridesAndLink) {
  json files = json::array();
  for (int i = 0; i < 40; ++i)
    files.push_back(pack_file("mods/m" + std::to_string(i) + ".jar", "jar " + std::to_string(i)));
  json server_only = pack_file("mods/server.jar", "server");
  server_only["env"] = {{"client", "unsupported"}, {"server", "required"}};
  files.push_back(server_only);
  add_pack_version("v1", "1.0", index_of(files),
                   {{"overrides/config/a.txt", "base"},
                    {"overrides/both.txt", "from overrides"},
                    {"client-overrides/both.txt", "from client"}});

  std::optional<test::ProgressRecorder> progress(std::in_place);
  auto [status, answer] = install();
  ASSERT_EQ(status, 200) << answer.dump();
  const std::string id = answer["instance"]["id"];
  EXPECT_EQ(answer["instance"]["name"], "Sky Pack");
  EXPECT_EQ(answer["instance"]["loader"], "fabric");
  EXPECT_EQ(answer["instance"]["loader_version"], "0.15.11");
  EXPECT_EQ(answer["skipped"], json::array());

  std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;
  for (const auto& e : progress->all()) {
    EXPECT_EQ(e["id"], id);
    if (e["stage"] == "Downloading the modpack") counts.emplace_back(e["done"], e["total"]);
  }
  EXPECT_EQ(counts, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                        {0, 40}, {16, 40}, {32, 40}, {40, 40}}));
  EXPECT_EQ(progress->all().back()["stage"], "Ready");
  progress.reset();

  fs::path game = *mc::game_dir(id);
  EXPECT_EQ(test::read_file(game / "mods" / "m39.jar"), "jar 39");
  EXPECT_FALSE(fs::exists(game / "mods" / "server.jar"));
  EXPECT_EQ(test::read_file(game / "both.txt"), "from client");
  EXPECT_EQ(test::read_file(game / "config" / "a.txt"), "base");
  json link = json::parse(test::read_file(*instance_dir(id) / "pack.json"));
  EXPECT_EQ(link["project"], kPack);
  EXPECT_EQ(link["version_id"], "v1");
  EXPECT_EQ(link["version"], "1.0");
  EXPECT_EQ(link["name"], "Sky Pack");
  EXPECT_EQ(link["files"].size(), 40u);

  // The cached archive is used again: no second download of it.
  auto [again_status, again] = install("Second");
  ASSERT_EQ(again_status, 200) << again.dump();
  EXPECT_EQ(again["instance"]["name"], "Second");
  EXPECT_EQ(downloads_of("/data/skypack/"), 1u);
}

TEST_F(ModpacksThroughHost, APackWithoutFilesStillAnnouncesAndCopiesOverrides) {
  add_pack_version("v1", "1.0", index_of(json::array(), {{"minecraft", "1.20.1"}}),
                   {{"overrides/options.txt", "pack options"}});
  test::ProgressRecorder progress;
  auto [status, answer] = install("  ");
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["instance"]["loader"], "vanilla");
  EXPECT_EQ(answer["instance"]["name"], "Sky Pack");
  std::vector<std::string> seen;
  for (const auto& e : progress.all())
    seen.push_back(e["stage"].get<std::string>() + " " + e["done"].dump() + "/" + e["total"].dump());
  EXPECT_EQ(seen, (std::vector<std::string>{"Downloading the modpack 0/0", "Ready 0/0"}));
  EXPECT_EQ(test::read_file(*mc::game_dir(answer["instance"]["id"].get<std::string>()) / "options.txt"),
            "pack options");
}

TEST_F(ModpacksThroughHost, RefusedPacksLeaveNoInstanceButKeepTheArchive) {
  json good = pack_file("mods/good.jar", "good");
  json wrong_hash = pack_file("mods/bad.jar", "bad");
  wrong_hash["hashes"]["sha1"] = std::string(40, '0');
  json elsewhere = good;
  elsewhere["downloads"] = {"https://files.example/good.jar"};
  struct Case {
    const char* what;
    json files;
    std::string sentence;
    std::size_t file_requests = 0;
  } cases[] = {
      {"a climbing path", json::array({good, with_path(good, "../escape.jar")}),
       "Refused an unsafe path in the game files: ../escape.jar"},
      {"a leading slash", json::array({with_path(good, "/etc/x")}),
       "Refused an unsafe path in the game files: /etc/x"},
      {"a backslash root", json::array({with_path(good, "\\x")}),
       "Refused an unsafe path in the game files: \\x"},
      {"a drive", json::array({with_path(good, "C:/x")}),
       "Refused an unsafe path in the game files: C:/x"},
      {"a NUL", json::array({with_path(good, std::string("mods/a\0b", 8))}),
       std::string("Refused an unsafe path in the game files: mods/a\0b", 50)},
      {"a host packs may not use", json::array({elsewhere}),
       "This pack wants a file from files.example, which packs aren't allowed to use."},
      {"a wrong SHA-1", json::array({good, wrong_hash}),
       "Couldn't download the modpack Sky Pack: https://cdn.modrinth.com/data/files/mods/bad.jar "
       "(checksum mismatch)",
       4},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string version = "bad" + std::to_string(n++);
    list_versions({add_pack_version(version, "1.0", index_of(c.files))});
    auto before = downloads_of("/data/files/");
    EXPECT_EQ(install(), std::make_pair(400, json(c.sentence))) << c.what;
    EXPECT_EQ(downloads_of("/data/files/") - before, c.file_requests) << c.what;
    EXPECT_EQ(instance_folders(), std::set<std::string>{}) << c.what;
    EXPECT_TRUE(fs::exists(data_dir() / "cache" / "modpacks" / (version + ".mrpack"))) << c.what;
  }

  // The archive's own download names the pack as the page does, and its
  // address without the user info and the query.
  json gone = add_pack_version("gone", "1.0", index_of(json::array()));
  gone["files"][0]["url"] = "https://me:secret@cdn.modrinth.com/data/skypack/gone.mrpack?key=secret";
  list_versions({gone});
  EXPECT_EQ(install("Sky Pack"),
            std::make_pair(400, json("Couldn't download the modpack Sky Pack: "
                                     "https://cdn.modrinth.com/data/skypack/gone.mrpack "
                                     "(HTTP 404 Not Found)")));
  EXPECT_EQ(instance_folders(), std::set<std::string>{});

  list_versions({modrinth.add_version(
      {.id = "noindex", .project_id = kPack, .version_number = "1.0",
       .files = {{.filename = "noindex.mrpack", .content = test::zip_bytes({{"readme.txt", "hi"}})}}})});
  EXPECT_EQ(install(), std::make_pair(400, json("modrinth.index.json is missing from the installer.")));
  list_versions({add_pack_version("nomc", "1.0", index_of(json::array(), {{"forge", "47"}}))});
  EXPECT_EQ(install(),
            std::make_pair(400, json("This modpack doesn't say which Minecraft version it's for.")));
  EXPECT_EQ(call("install_modpack", {{"source", "modrinth"}, {"project", "no such"}, {"title", ""}}),
            std::make_pair(400, json("That project id isn't valid.")));
  auto asked = modrinth.server().requests().size();
  EXPECT_EQ(call("install_modpack", {{"source", "curseforge"}, {"project", "123"}, {"title", ""}}),
            std::make_pair(400, json("CurseForge isn't available in this version of the launcher yet.")));
  EXPECT_EQ(modrinth.server().requests().size(), asked);
  EXPECT_EQ(instance_folders(), std::set<std::string>{});
}

TEST_F(ModpacksThroughHost, TheNewInstanceIsMarkedAsBeingMadeUntilTheInstallEnds) {
  json files = json::array({pack_file("mods/a.jar", "a"), pack_file("mods/watch.jar", "watch")});
  std::atomic<int> marked_while_downloading{-1};
  modrinth.server().on("GET", "/data/files/mods/watch.jar",
                       [&](const httplib::Request&, httplib::Response& res) {
                         bool marked = false;
                         std::error_code ec;
                         for (const auto& e : fs::directory_iterator(data_dir() / "instances", ec))
                           marked = marked || fs::exists(e.path() / ".being-made");
                         marked_while_downloading = marked;
                         res.set_content("watch", "application/octet-stream");
                       });
  add_pack_version("v1", "1.0", index_of(files));
  for (bool catalogue : {true, false}) {
    SCOPED_TRACE(catalogue ? "install_modpack" : "import_mrpack");
    marked_while_downloading = -1;
    auto [status, answer] = catalogue ? install()
                                      : test::post_bytes(port_, "import_mrpack",
                                                         test::mrpack_bytes(index_of(files)));
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(marked_while_downloading, 1) << "a kill now leaves the mark for the next start";
    EXPECT_FALSE(fs::exists(*instance_dir(answer["instance"]["id"].get<std::string>()) /
                            ".being-made"));
  }
}

// A deflate stream may give more than its headers state, its CRC-32 true to
// all of it, and a bomb may state its size honestly: on either road the pack
// is refused, with no instance left and next to nothing written.
TEST_F(ModpacksThroughHost, LyingAndBombPacksLeaveNothingBehind) {
  const fs::path made = env.root() / "made.mrpack";
  struct Case {
    const char* what;
    std::uint32_t stated;  // of "overrides/big.bin" when set
    std::string error;
  } cases[] = {
      {"more than it states", 100,
       "The modpack archive is damaged: an entry doesn't unpack to the size it states. "
       "Get the pack again."},
      {"an honest bomb", 0,
       "The modpack archive was refused: it would unpack to more than 100 times its size."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_zip(made, {{"modrinth.index.json", index_of(json::array()).dump()},
                           {"overrides/a.txt", "a"},
                           {"overrides/big.bin", std::string(64 << 20, '\0')}});
    if (c.stated) test::understate_zip_entry_size(made, "overrides/big.bin", c.stated);
    const std::string bytes = test::read_file(made);
    const std::string version = "lying" + std::to_string(n++);
    list_versions({modrinth.add_version({.id = version, .project_id = kPack,
                                         .version_number = "1.0",
                                         .files = {{.filename = version + ".mrpack",
                                                    .content = bytes}}})});
    for (bool catalogue : {true, false}) {
      SCOPED_TRACE(catalogue ? "install_modpack" : "import_mrpack");
      auto written = test::bytes_written_by_process();
      auto answer = catalogue ? install() : test::post_bytes(port_, "import_mrpack", bytes);
      written = test::bytes_written_by_process() - written;
      EXPECT_EQ(answer, std::make_pair(400, json(c.error)));
      EXPECT_LT(written, 4u << 20);
      EXPECT_EQ(instance_folders(), std::set<std::string>{});
      std::set<std::string> cached;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(data_dir() / "cache" / "modpacks", ec))
        cached.insert(e.path().filename());
      if (catalogue) {
        EXPECT_TRUE(cached.contains(version + ".mrpack"));
      }
      EXPECT_FALSE(std::ranges::any_of(cached, [](const std::string& name) {
        return name.starts_with("import-");
      }));
    }
  }
}

// The archive is fetched under the install's own mark, named from the
// start: a clean of the cache meanwhile is refused, and the install ends.
TEST_F(ModpacksThroughHost, ACacheCleanDuringTheArchivesDownloadIsRefused) {
  const json index = index_of(json::array({pack_file("mods/a.jar", "a")}));
  const std::string archive = test::mrpack_bytes(index);
  add_pack_version("v1", "1.0", index);
  auto gate = std::make_shared<test::Gate>();
  modrinth.server().on("GET", "/data/skypack/versions/v1/v1.mrpack",
                       test::half_then(archive, [gate] {
                         gate->pass();
                         return true;
                       }));
  test::EventRecorder events;
  auto installing = std::async(std::launch::async, [&] { return install("Sky Pack"); });
  ASSERT_TRUE(gate->wait_reached());
  EXPECT_EQ(call("storage_clean", {{"what", "cache"}}),
            std::make_pair(400, json("Something is still under way. Clean up once it's done.")));
  auto jobs = events.payloads("jobs");
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.front()["jobs"], json({"Installing Sky Pack"}));
  gate->open();
  auto [status, answer] = installing.get();
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(test::read_file(*mc::game_dir(answer["instance"]["id"].get<std::string>()) / "mods" /
                            "a.jar"),
            "a");
  // Every mark has gone, the one named before the instance was made too.
  std::set<std::string> held;
  for (const auto& e : events.payloads("jobs"))
    if (e["jobs"].empty()) held.erase(e["id"]); else held.insert(e["id"]);
  EXPECT_EQ(held, std::set<std::string>{});
}

TEST_F(ModpacksThroughHost, ACachedArchiveWithOtherBytesIsFetchedAgain) {
  json version = add_pack_version("v1", "1.0", index_of(json::array()));
  fs::path cached = data_dir() / "cache" / "modpacks" / "v1.mrpack";
  test::write_file(cached, std::string(version["files"][0]["size"].get<std::size_t>(), 'x'));
  auto [status, answer] = install();
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(downloads_of("/data/skypack/"), 1u);
  EXPECT_EQ(file_sha1(cached), version["files"][0]["hashes"]["sha1"].get<std::string>());
}

TEST_F(ModpacksThroughHost, StatusAndUpdateFollowTheNewestVersion) {
  EXPECT_EQ(call("pack_status", {{"instance", "nobody"}}),
            std::make_pair(200, json({{"linked", false}, {"name", ""}, {"current", ""},
                                      {"latest", ""}, {"newer", false}})));
  EXPECT_EQ(call("pack_update", {{"instance", "nobody"}}),
            std::make_pair(400, json("This instance isn't linked to a modpack.")));
  EXPECT_EQ(modrinth.server().requests().size(), 0u);

  json v1 = add_pack_version("v1", "1.0",
                             index_of(json::array({pack_file("mods/old.jar", "old"),
                                                   pack_file("mods/keep.jar", "keep 1"),
                                                   pack_file("mods/off.jar", "off 1")})),
                             {{"overrides/options.txt", "pack options"}});
  list_versions({v1});
  auto [made_status, made] = install();
  ASSERT_EQ(made_status, 200) << made.dump();
  const std::string id = made["instance"]["id"];
  const fs::path game = *mc::game_dir(id);
  ASSERT_TRUE(mc::update_instance(id, [](mc::Instance& i) { i.profile = "fabric-loader-0.15.11-1.20.1"; }));
  fs::rename(game / "mods" / "off.jar", game / "mods" / "off.jar.disabled");
  test::write_file(game / "options.txt", "the player's options");
  test::write_file(game / "mods" / "own.jar", "added by hand");
  EXPECT_EQ(call("pack_status", {{"instance", id}}),
            std::make_pair(200, json({{"linked", true}, {"name", "Sky Pack"}, {"current", "1.0"},
                                      {"latest", "1.0"}, {"newer", false}})));

  // old.jar becomes new.jar, keep.jar and off.jar change, the loader moves on.
  json v2 = add_pack_version("v2", "2.0",
                             index_of(json::array({pack_file("mods/new.jar", "new"),
                                                   pack_file("mods/keep.jar", "keep two"),
                                                   pack_file("mods/off.jar", "off 2")}),
                                      {{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.0"}}),
                             {{"overrides/options.txt", "pack options 2"},
                              {"overrides/config/b.txt", "config 2"}});
  json beta = add_pack_version("b3", "3.0-beta", index_of(json::array()), {}, "beta");
  list_versions({beta, v2, v1});
  EXPECT_EQ(call("pack_status", {{"instance", id}}).second["newer"], true);
  EXPECT_EQ(call("pack_status", {{"instance", id}}).second["latest"], "2.0");

  // A download that fails leaves pack.json on the old version.
  modrinth.server().serve_status("/data/files/mods/new.jar", 500);
  auto failed = call("pack_update", {{"instance", id}});
  EXPECT_EQ(failed.first, 400);
  EXPECT_TRUE(failed.second.get<std::string>().starts_with(
      "Could not download https://cdn.modrinth.com/data/files/mods/new.jar"));
  EXPECT_EQ(call("pack_status", {{"instance", id}}).second["newer"], true);
  modrinth.server().serve_file("/data/files/mods/new.jar", "new");

  auto archive_downloads = downloads_of("/data/skypack/versions/v2/");
  std::optional<test::ProgressRecorder> progress(std::in_place);
  auto [status, answer] = call("pack_update", {{"instance", id}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(stages(progress->all()),
            (std::vector<std::string>{"Downloading the update", "Backing up worlds",
                                      "Downloading the modpack", "Ready"}));
  progress.reset();
  EXPECT_EQ(downloads_of("/data/skypack/versions/v2/"), archive_downloads) << "cached from the first try";
  EXPECT_EQ(test::tree(game / "mods"),
            (std::set<std::string>{"keep.jar", "new.jar", "off.jar.disabled", "own.jar"}));
  EXPECT_EQ(test::read_file(game / "mods" / "keep.jar"), "keep two");
  EXPECT_EQ(test::read_file(game / "mods" / "off.jar.disabled"), "off 2");
  EXPECT_EQ(test::read_file(game / "options.txt"), "the player's options");
  EXPECT_EQ(test::read_file(game / "config" / "b.txt"), "config 2");
  auto record = mc::load_instance(id);
  EXPECT_EQ(record->loader_version, "0.16.0");
  EXPECT_EQ(record->profile, "");
  EXPECT_EQ(answer["instance"]["loader_version"], "0.16.0");
  EXPECT_EQ(json::parse(test::read_file(*instance_dir(id) / "pack.json"))["version_id"], "v2");
  EXPECT_EQ(call("pack_status", {{"instance", id}}).second["newer"], false);

  // Same game version and loader: instance.json is not written again.
  ASSERT_TRUE(mc::update_instance(id, [](mc::Instance& i) { i.profile = "prepared"; }));
  ASSERT_EQ(call("pack_update", {{"instance", id}}).first, 200);
  EXPECT_EQ(mc::load_instance(id)->profile, "prepared");

  mc::add_running_game({id, 4242});
  auto asked = modrinth.server().requests().size();
  EXPECT_EQ(call("pack_update", {{"instance", id}}),
            std::make_pair(400, json("Close Minecraft before updating the modpack.")));
  EXPECT_EQ(modrinth.server().requests().size(), asked);
  mc::remove_running_game(id);
}

// An update's download waits under a hidden name, so one cut off (as a kill
// leaves it) or held halfway shows no file of its own; and a pack file whose
// switched-off twin the player keeps beside it is updated switched on, the
// twin untouched.
TEST_F(ModpacksThroughHost, AnUpdateWaitsUnderHiddenNamesAndTouchesOnlyThePacksFiles) {
  json v1 = add_pack_version("v1", "1.0", index_of(json::array({pack_file("mods/a.jar", "a 1"),
                                                                pack_file("mods/both.jar", "both 1")})));
  list_versions({v1});
  auto [made_status, made] = install();
  ASSERT_EQ(made_status, 200) << made.dump();
  const std::string id = made["instance"]["id"];
  const fs::path mods = *mc::game_dir(id) / "mods";
  test::write_file(mods / "both.jar.disabled", "mine");
  const std::string a2(64 * 1024, 'a');
  json v2 = add_pack_version("v2", "2.0", index_of(json::array({pack_file("mods/a.jar", a2),
                                                                pack_file("mods/both.jar", "both two")})));
  list_versions({v2, v1});
  const std::set<std::string> names{"a.jar", "both.jar", "both.jar.disabled"};

  modrinth.server().on("GET", "/data/files/mods/a.jar", test::half_then(a2, [] { return false; }));
  EXPECT_EQ(call("pack_update", {{"instance", id}}).first, 400);
  EXPECT_EQ(test::tree(mods), names);

  auto gate = std::make_shared<test::Gate>();
  modrinth.server().on("GET", "/data/files/mods/a.jar", test::half_then(a2, [gate] {
                         gate->pass();
                         return true;
                       }));
  auto update = std::async(std::launch::async, [&] { return call("pack_update", {{"instance", id}}); });
  ASSERT_TRUE(gate->wait_reached());
  for (auto until = std::chrono::steady_clock::now() + test::kHangLimit;
       test::tree(mods).size() == names.size() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::set<std::string> visible;
  for (const auto& name : test::tree(mods))
    if (!content::is_waiting_download(name)) visible.insert(name);
  EXPECT_EQ(visible, names);
  EXPECT_GT(test::tree(mods).size(), names.size()) << "the half that arrived is on the disk";
  gate->open();
  auto [status, answer] = update.get();
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(test::tree(mods), names);
  EXPECT_EQ(test::read_file(mods / "a.jar"), a2);
  EXPECT_EQ(test::read_file(mods / "both.jar"), "both two");
  EXPECT_EQ(test::read_file(mods / "both.jar.disabled"), "mine");
}

// The hidden entries directly in a folder.
std::set<std::string> hidden_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& name : test::tree(folder))
    if (name.starts_with(".") && name.find('/') == std::string::npos) out.insert(name);
  return out;
}

// A launcher killed while an update downloads leaves the new version's files
// waiting under hidden names, also in folders only the new version lists and
// "pack.json" does not name yet; the next start sweeps them, and the update
// run again puts the files in.
TEST_F(ModpacksThroughHost, TheStartAfterAKilledUpdateSweepsTheFoldersOnlyTheNewVersionLists) {
  json v1 = add_pack_version("v1", "1.0", index_of(json::array({pack_file("mods/a.jar", "a")})));
  list_versions({v1});
  auto [made_status, made] = install();
  ASSERT_EQ(made_status, 200) << made.dump();
  const std::string id = made["instance"]["id"];
  const fs::path scripts = *mc::game_dir(id) / "kubejs" / "scripts";
  const std::string held(64 * 1024, 'h');
  json v2 = add_pack_version(
      "v2", "2.0",
      index_of(json::array({pack_file("mods/a.jar", "a"), pack_file("kubejs/scripts/new.js", "new"),
                            pack_file("kubejs/scripts/held.js", held)})));
  list_versions({v2, v1});
  auto gate = std::make_shared<test::Gate>();
  modrinth.server().on("GET", "/data/files/kubejs/scripts/held.js", test::half_then(held, [gate] {
                         gate->pass();
                         return true;
                       }));

  std::vector<std::string> args{"--port", "0", "--ca-file", test::test_ca_file().string()};
  for (const auto& [name, port] : test::routed_hosts())
    args.insert(args.end(), {"--route", name + "=127.0.0.1:" + std::to_string(port)});
  auto killed = test::start_host_program(args);
  ASSERT_NE(killed.port, 0);
  auto update = std::async(std::launch::async, [&] {
    return test::post_command(static_cast<std::uint16_t>(killed.port), "pack_update",
                              {{"instance", id}});
  });
  ASSERT_TRUE(gate->wait_reached());
  // new.js whole and held.js half, both under their hidden names.
  for (auto until = std::chrono::steady_clock::now() + test::kHangLimit;
       test::tree(scripts).size() < 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  test::kill_host_program(killed.pid);
  gate->open();
  ASSERT_EQ(update.get().first, 0) << "answered before the kill";
  auto left = test::tree(scripts);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(std::ranges::all_of(left, [](const std::string& n) {
    return content::is_waiting_download(n);
  }));

  auto started = test::start_host_program(args);
  ASSERT_NE(started.port, 0);
  EXPECT_EQ(test::tree(scripts), std::set<std::string>{});
  EXPECT_EQ(hidden_in(*instance_dir(id)), std::set<std::string>{});
  EXPECT_EQ(test::stop_host_program(started.pid), 0);

  auto [status, answer] = call("pack_update", {{"instance", id}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(test::tree(scripts), (std::set<std::string>{"held.js", "new.js"}));
  EXPECT_EQ(test::read_file(scripts / "held.js"), held);
  EXPECT_EQ(hidden_in(*instance_dir(id)), std::set<std::string>{});
}

// Every file under a folder, with its bytes ("" for a folder).
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& name : test::tree(folder))
    out[name] = name.ends_with('/') ? "" : test::read_file(folder / name);
  return out;
}

// The launcher's own names (a restore's note, a waiting download, in any
// part of a path, in any letter case) come in by no road: a pack's files
// refuse the pack, overrides and a share code's files are refused or left
// out, an update refuses them too. The next start then finds nothing of
// its own to act on: the player's worlds Farm and Farm.replaced, and every
// file the roads brought, are still there.
TEST_F(ModpacksThroughHost, OurNamesComeInByNoRoadAndTheStartLeavesEveryWorld) {
  const std::string forged = R"({"world":"Farm","aside":"Farm.replaced","backed_up":true})";
  const std::string refused_tail = ": the launcher keeps that name for files of its own.";
  test::CorvaneService service;
  service.route();
  json v1 = add_pack_version("v1", "1.0", index_of(json::array({pack_file("mods/a.jar", "a")})));
  list_versions({v1});
  auto [made_status, made] = install();
  ASSERT_EQ(made_status, 200) << made.dump();
  const std::string played = made["instance"]["id"];
  const fs::path game = *mc::game_dir(played);
  test::write_file(game / "saves" / "Farm" / "level.dat", "farm");
  test::write_file(game / "saves" / "Farm.replaced" / "level.dat", "the player's own");

  const std::vector<std::string> ours = {
      "saves/.corvane-set-aside",
      "saves/.CORVANE-SET-ASIDE",
      "mods/.a.jar.0123456789abcdef.download",
      "mods/.A.JAR.0123456789ABCDEF.DOWNLOAD",
      "config/.corvane-set-aside/inside.txt",
      "config\\.Corvane-Set-Aside",
  };
  struct Road {
    std::string name;
    std::function<std::pair<int, json>(const std::string& path)> take;
    bool refused;  // else: the entry is left out and the rest comes in
  };
  int versions = 1;
  const Road roads[] = {
      {"a pack's files (import_mrpack)",
       [&](const std::string& path) {
         return post_bytes(port_, "import_mrpack",
                           test::mrpack_bytes(index_of(json::array(
                               {pack_file("mods/b.jar", "b"), pack_file(path, forged)}))));
       },
       true},
      {"a pack's overrides",
       [&](const std::string& path) {
         return post_bytes(port_, "import_mrpack",
                           test::mrpack_bytes(index_of(json::array()),
                                              {{"overrides/" + path, forged},
                                               {"client-overrides/" + path, forged},
                                               {"overrides/config/ok.txt", "ok"}}));
       },
       false},
      {"a pack update of the played instance",
       [&](const std::string& path) {
         const std::string id = "u" + std::to_string(++versions);
         json next = add_pack_version(
             id, std::to_string(versions) + ".0",
             index_of(json::array({pack_file("mods/a.jar", "a"), pack_file(path, forged)})),
             {{"overrides/" + path, forged}});
         list_versions({next, v1});
         return call("pack_update", {{"instance", played}});
       },
       true},
      {"a share code's files",
       [&](const std::string& path) {
         service.set_share("SH0009",
                           {{"from", "Alex"},
                            {"manifest", index_of(json::array({pack_file(path, forged)}))}});
         return call("share_import", {{"code", "SH0009"}});
       },
       true},
  };
  for (const auto& road : roads) {
    for (const auto& path : ours) {
      SCOPED_TRACE(road.name + ", " + path);
      auto before = instance_folders();
      auto [status, answer] = road.take(path);
      if (road.refused) {
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer, json("Refused " + path + refused_tail));
        if (road.name.starts_with("a pack update")) continue;
        EXPECT_EQ(instance_folders(), before) << "no instance is left of a refused pack";
      } else {
        ASSERT_EQ(status, 200) << answer.dump();
        const fs::path new_game = *mc::game_dir(answer["instance"]["id"].get<std::string>());
        EXPECT_EQ(test::tree(new_game / "config"), std::set<std::string>{"ok.txt"});
        EXPECT_FALSE(fs::exists(new_game / "saves")) << "none of ours, in any spelling";
        EXPECT_EQ(test::tree(new_game / "mods"), std::set<std::string>{});
      }
    }
  }
  EXPECT_EQ(test::tree(game / "saves"),
            (std::set<std::string>{"Farm/", "Farm/level.dat", "Farm.replaced/",
                                   "Farm.replaced/level.dat"}));

  // The next start: every world and every file stays where the roads left it.
  std::map<std::string, std::map<std::string, std::string>> as_left;
  for (const auto& id : instance_folders()) as_left[id] = files_under(*mc::game_dir(id));
  std::vector<std::string> args{"--port", "0", "--ca-file", test::test_ca_file().string()};
  auto started = test::start_host_program(args);
  ASSERT_NE(started.port, 0);
  EXPECT_EQ(test::stop_host_program(started.pid), 0);
  for (const auto& id : instance_folders()) EXPECT_EQ(files_under(*mc::game_dir(id)), as_left[id]) << id;
  EXPECT_EQ(test::read_file(game / "saves" / "Farm.replaced" / "level.dat"), "the player's own");
}

TEST_F(ModpacksThroughHost, AnInstalledVersionGoneFromTheListCountsAsBehind) {
  json v1 = add_pack_version("v1", "1.0", index_of(json::array()));
  list_versions({v1});
  auto made = install();
  ASSERT_EQ(made.first, 200) << made.second.dump();
  const std::string id = made.second["instance"]["id"];
  json b2 = add_pack_version("b2", "2.0-beta", index_of(json::array()), {}, "beta");
  list_versions({b2});
  auto [status, answer] = call("pack_status", {{"instance", id}});
  EXPECT_EQ(answer["newer"], true);
  EXPECT_EQ(answer["latest"], "2.0-beta");
  list_versions({});
  EXPECT_EQ(call("pack_status", {{"instance", id}}),
            std::make_pair(400, json("This modpack has no versions any more.")));
  test::write_file(*instance_dir(id) / "pack.json", R"({"project": "../x"})");
  EXPECT_EQ(call("pack_status", {{"instance", id}}),
            std::make_pair(400, json("That project id isn't valid.")));
}

TEST_F(ModpacksThroughHost, ExportThenImportMakesTheSameInstance) {
  const std::string id = create_instance({.name = "Sky & Stone #3", .loader_version = "0.15.11"});
  ASSERT_FALSE(id.empty());
  const fs::path game = *mc::game_dir(id);
  json known = modrinth.add_version({.id = "lith1", .project_id = "lithium",
                                     .files = {{.filename = "lithium.jar", .content = "lithium"}}});
  // Recognised, but served from a host packs may not use: carried inside.
  modrinth.set_hash_version(sha1_hex(as_bytes("elsewhere")),
                            {{"files", {{{"url", "https://files.example/e.jar"},
                                         {"hashes", {{"sha1", sha1_hex(as_bytes("elsewhere"))}}}}}}});
  test::write_file(game / "mods" / "lithium.jar", "lithium");
  test::write_file(game / "mods" / "elsewhere.jar", "elsewhere");
  // Any file of the folder travels, but not one switched off.
  test::write_file(game / "mods" / "notes.txt", "notes");
  test::write_file(game / "mods" / "off.jar.disabled", "switched off");
  test::write_file(game / "config" / "deep" / "x.toml", "x = 1");
  test::write_file(game / "options.txt", "options");
  const fs::path downloads = env.home() / "Downloads";
  test::write_file(downloads / "Sky _ Stone _3.mrpack", "taken");
  fs::create_directories(downloads / "Sky _ Stone _3 (2).mrpack");

  auto [plain_status, plain] = call("export_mrpack", {{"instance", id}, {"withConfig", false}});
  ASSERT_EQ(plain_status, 200) << plain.dump();
  EXPECT_EQ(plain, (downloads / "Sky _ Stone _3 (3).mrpack").string());
  auto names = test::zip_names(plain.get<std::string>());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"overrides/mods/elsewhere.jar", "overrides/mods/notes.txt",
                                   "modrinth.index.json"}));
  EXPECT_EQ(names.back(), "modrinth.index.json");
  EXPECT_EQ(test::read_file(downloads / "Sky _ Stone _3.mrpack"), "taken");

  auto [config_status, with_config] = call("export_mrpack", {{"instance", id}, {"withConfig", true}});
  ASSERT_EQ(config_status, 200) << with_config.dump();
  EXPECT_EQ(with_config, (downloads / "Sky _ Stone _3 (4).mrpack").string());
  names = test::zip_names(with_config.get<std::string>());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"overrides/mods/elsewhere.jar", "overrides/mods/notes.txt",
                                   "overrides/config/deep/x.toml", "overrides/options.txt",
                                   "modrinth.index.json"}));
  EXPECT_FALSE(std::ranges::any_of(test::tree(downloads),
                                   [](const std::string& n) { return n.starts_with("."); }))
      << "no temporary file stays";

  auto [imported_status, imported] =
      test::post_bytes(port_, "import_mrpack", test::read_file(with_config.get<std::string>()));
  ASSERT_EQ(imported_status, 200) << imported.dump();
  EXPECT_EQ(imported["instance"]["name"], "Sky & Stone #3");
  EXPECT_EQ(imported["instance"]["version"], "1.20.1");
  EXPECT_EQ(imported["instance"]["loader"], "fabric");
  EXPECT_EQ(imported["instance"]["loader_version"], "0.15.11");
  const fs::path copy = *mc::game_dir(imported["instance"]["id"].get<std::string>());
  EXPECT_EQ(test::read_file(copy / "mods" / "lithium.jar"), "lithium");
  EXPECT_EQ(test::read_file(copy / "mods" / "elsewhere.jar"), "elsewhere");
  EXPECT_EQ(test::read_file(copy / "config" / "deep" / "x.toml"), "x = 1");
  EXPECT_FALSE(fs::exists(copy / "mods" / "off.jar.disabled"));
  EXPECT_EQ(test::read_file(copy / "mods" / "notes.txt"), "notes");
  EXPECT_EQ(test::tree(data_dir() / "cache" / "modpacks"), std::set<std::string>{});
  (void)known;
}

// Process ids stay below pid_max: no process ever runs under pid_max itself.
std::string id_no_process_has() {
  std::string max = test::read_file("/proc/sys/kernel/pid_max");
  return std::to_string(std::stol(max));
}

// A killed export leaves its temporary file in Downloads; the next export
// removes those whose process is gone, never one still being written.
TEST_F(ModpacksThroughHost, AnExportRemovesWhatKilledExportsLeft) {
  const std::string id = create_instance({.name = "Sky"});
  ASSERT_FALSE(id.empty());
  const fs::path downloads = env.home() / "Downloads";
  const std::string own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {
      {".export-" + id_no_process_has() + "-0.mrpack.part", false},
      {".export-" + id_no_process_has() + "-3.mrpack.part", false},
      {".export-1-0.mrpack.part", true},           // its process runs
      {".export-" + own + "-7.mrpack.part", true},  // an export of this launcher
      {".export-x-0.mrpack.part", true},
      {"Old.mrpack", true},
  };
  for (const auto& c : cases) test::write_file(downloads / c.name, "half a pack");
  auto [status, path] = call("export_mrpack", {{"instance", id}, {"withConfig", false}});
  ASSERT_EQ(status, 200) << path.dump();
  EXPECT_EQ(path, (downloads / "Sky.mrpack").string());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(downloads / c.name), c.kept) << c.name;
}

TEST_F(ModpacksThroughHost, ImportBodies) {
  EXPECT_EQ(call("import_mrpack", json::object()),
            std::make_pair(400, json("No file came through.")));
  EXPECT_EQ(test::post_bytes(port_, "import_mrpack", ""),
            std::make_pair(400, json("That isn't a modpack file (.mrpack).")));
  EXPECT_EQ(test::post_bytes(port_, "import_mrpack", test::zip_bytes({{"readme.txt", "hi"}})),
            std::make_pair(400, json("That isn't a modpack file (.mrpack).")));
  EXPECT_EQ(test::tree(data_dir() / "cache" / "modpacks"), std::set<std::string>{});

  // Two at once in the same second each get a file of their own.
  std::string first = test::mrpack_bytes(index_of(json::array({pack_file("mods/a.jar", "a")})));
  std::string second = test::mrpack_bytes(index_of(json::array({pack_file("mods/b.jar", "b")})));
  std::pair<int, json> answers[2];
  std::thread one([&] { answers[0] = test::post_bytes(port_, "import_mrpack", first); });
  std::thread two([&] { answers[1] = test::post_bytes(port_, "import_mrpack", second); });
  one.join();
  two.join();
  ASSERT_EQ(answers[0].first, 200) << answers[0].second.dump();
  ASSERT_EQ(answers[1].first, 200) << answers[1].second.dump();
  EXPECT_TRUE(fs::exists(*mc::game_dir(answers[0].second["instance"]["id"].get<std::string>()) /
                         "mods" / "a.jar"));
  EXPECT_TRUE(fs::exists(*mc::game_dir(answers[1].second["instance"]["id"].get<std::string>()) /
                         "mods" / "b.jar"));
  EXPECT_EQ(test::tree(data_dir() / "cache" / "modpacks"), std::set<std::string>{});
}

TEST_F(ModpacksThroughHost, CurseForgePacksNeedTheKeyAndComeUnlinked) {
  test::CurseForgeFake curseforge;
  curseforge.route();
  json manifest = {{"minecraft", {{"version", "1.20.1"},
                                  {"modLoaders", {{{"id", "forge-47.2.0"}, {"primary", true}}}}}},
                   {"manifestType", "minecraftModpack"},
                   {"name", "Cursed Pack"},
                   {"overrides", "overrides"},
                   {"files", {{{"projectID", 600}, {"fileID", 6001}, {"required", true}},
                              {{"projectID", 601}, {"fileID", 6011}, {"required", true}},
                              {{"projectID", 602}, {"fileID", 6021}, {"required", true}},
                              {{"projectID", 603}, {"fileID", 6031}, {"required", false}}}}};
  curseforge.add_mod({{"id", 500}, {"name", "Cursed Pack"}, {"classId", 4471}});
  curseforge.add_file(500, {.id = 5001, .display_name = "Cursed Pack 1.0",
                            .file_name = "Cursed Pack-1.0.zip",
                            .content = test::zip_bytes({{"manifest.json", manifest.dump()},
                                                        {"overrides/config/c.txt", "cursed"}})});
  curseforge.add_mod({{"id", 600}, {"classId", 6}});
  curseforge.add_file(600, {.id = 6001, .file_name = "cool.jar", .content = "cool"});
  curseforge.add_mod({{"id", 601}, {"classId", 6552}});
  curseforge.add_file(601, {.id = 6011, .file_name = "shade.zip", .content = "shade"});
  curseforge.add_file(602, {.id = 6021, .file_name = "nodl.jar", .content = "x", .downloadable = false});
  curseforge.add_file(603, {.id = 6031, .file_name = "optional.jar", .content = "o"});
  json args = {{"source", "curseforge"}, {"project", "500"}, {"title", ""}};

  // The default build has no key: the sentence, and CurseForge hears nothing.
  EXPECT_EQ(call("install_modpack", args),
            std::make_pair(400, json("CurseForge isn't available in this version of the launcher yet.")));
  EXPECT_EQ(curseforge.server().requests().size(), 0u);

  auto previous = catalogue::set_curseforge_key_source(
      []() -> Result<std::string> { return std::string(test::kCurseForgeTestKey); });
  auto [status, answer] = call("install_modpack", args);
  catalogue::set_curseforge_key_source(previous);
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer["instance"]["name"], "Cursed Pack");
  EXPECT_EQ(answer["instance"]["loader"], "forge");
  EXPECT_EQ(answer["instance"]["loader_version"], "1.20.1-47.2.0");
  EXPECT_EQ(answer["skipped"], json({"nodl.jar"}));
  const std::string id = answer["instance"]["id"];
  const fs::path game = *mc::game_dir(id);
  EXPECT_EQ(test::read_file(game / "mods" / "cool.jar"), "cool");
  EXPECT_EQ(test::read_file(game / "shaderpacks" / "shade.zip"), "shade");
  EXPECT_EQ(test::read_file(game / "config" / "c.txt"), "cursed");
  EXPECT_FALSE(fs::exists(game / "mods" / "optional.jar"));
  EXPECT_FALSE(fs::exists(*instance_dir(id) / "pack.json"));
  std::vector<json> posted;
  for (const auto& r : curseforge.server().requests())
    if (r.method == "POST") posted.push_back(json::parse(r.body));
  EXPECT_EQ(posted, (std::vector<json>{{{"fileIds", {6001, 6011, 6021}}},
                                      {{"modIds", {600, 601, 602}}}}));
}

}  // namespace
}  // namespace cv
