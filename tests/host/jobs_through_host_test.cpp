// Jobs on one instance, over HTTP through the loopback test host with two
// commands at once: a download of the first job is held at its fake, so the
// job is mid-way while the second command comes. Content jobs run beside each
// other and beside the game files' install, and two that finish on one file
// end as if one had run after the other; a job that needs the instance alone
// is refused beside any other, and refuses them.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <optional>

#include "fakes/game_mirror.hpp"
#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "installed/ledger.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"
#include "support/progress.hpp"

namespace cv {
namespace installed {

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.source << ", " << e.project << ", " << e.title << ", " << e.icon << ", "
      << e.version << "}";
}

}  // namespace installed
namespace {

namespace fs = std::filesystem;

constexpr const char* kGettingReady = "This instance is already getting ready.";
constexpr const char* kCloseFirst = "Close Minecraft before deleting this instance.";
constexpr const char* kCleanLater = "Something is still under way. Clean up once it's done.";

// Answers one path only once opened; the first request to reach it is noted.
class HeldAnswer : public test::Gate {
 public:
  test::Handler handler(std::string content) {
    return [this, content](const httplib::Request&, httplib::Response& res) {
      pass();
      res.set_content(content, "application/octet-stream");
    };
  }
  // Holds the first request only; later ones are answered at once.
  test::Handler first_only(std::string content, std::string type = "application/octet-stream") {
    return [this, content, type](const httplib::Request&, httplib::Response& res) {
      if (!taken_.exchange(true)) pass();
      res.set_content(content, type);
    };
  }

 private:
  std::atomic<bool> taken_ = false;
};

std::pair<int, json> refused(const std::string& sentence) { return {400, json(sentence)}; }

// Where the file host serves a version's first file.
std::string file_path(const json& version) {
  std::string url = version["files"][0]["url"];
  return url.substr(url.find('/', std::string("https://").size()));
}

// A ".mrpack" index for vanilla 1.20.1 listing files.
json pack_index(json files) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"name", "Sky Pack"},
          {"files", std::move(files)}, {"dependencies", {{"minecraft", "1.20.1"}}}};
}

class JobsThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    HostCase::SetUp();
    Settings settings;
    settings.client_everywhere = false;
    ASSERT_TRUE(save_settings(settings));
  }
  void TearDown() override {
    for (auto& one : held) one.open();  // a failed test leaves no handler waiting
    HostCase::TearDown();
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }

  // The first command, posted on a thread of its own.
  std::future<std::pair<int, json>> start(const std::string& command, json args) {
    return std::async(std::launch::async, [this, command, args] { return call(command, args); });
  }
  std::future<std::pair<int, json>> start_bytes(const std::string& command, std::string bytes) {
    return std::async(std::launch::async,
                      [this, command, bytes] { return test::post_bytes(port_, command, bytes); });
  }
  HeldAnswer& hold(const std::string& path, std::string content) {
    HeldAnswer& one = held.emplace_back();
    modrinth.server().on("GET", path, one.handler(std::move(content)));
    return one;
  }
  // A file of a pack's index on the file host: served at once, or held.
  json pack_file(const std::string& path, const std::string& content, HeldAnswer** held_here) {
    auto served = test::make_file("/data/files/" + path, content);
    if (held_here)
      *held_here = &hold(served.path, content);
    else
      modrinth.server().serve_file(served.path, content);
    return {{"path", path},
            {"hashes", {{"sha1", served.sha1}}},
            {"downloads", {std::string("https://cdn.modrinth.com") + served.path}},
            {"fileSize", served.size}};
  }
  std::set<std::string> listed() {
    std::set<std::string> ids;
    for (const auto& one : call("list_instances").second) ids.insert(one["id"].get<std::string>());
    return ids;
  }
  static json install_args(const std::string& id, const std::string& project) {
    return {{"instance", id}, {"source", "modrinth"}, {"project", project}, {"kind", "mod"},
            {"title", ""},    {"icon", ""}};
  }

  std::deque<HeldAnswer> held;  // before the fake: it outlives the handlers that wait on it
  test::ModrinthFake modrinth;
};

// The page's road: Install on two hits, then its dependency fix, while the
// first download is still held. Every one ends whole with its entry.
TEST_F(JobsThroughHost, AnInstanceInstallingAModTakesMoreModsButIsNeitherDeletedNorLaunched) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  json version = modrinth.add_mod("alpha", "alpha");
  modrinth.add_mod("bravo", "bravo", {}, {"cloth-config2"});
  modrinth.add_project({.id = "ClothCfg", .slug = "cloth-config", .title = "Cloth Config"});
  modrinth.add_version({.id = "cloth1", .project_id = "ClothCfg", .version_number = "15",
                        .files = {{.filename = "cloth-config-15.jar",
                                   .content = test::fabric_jar("cloth-config2")}}});
  HeldAnswer& jar = hold(file_path(version), test::fabric_jar("alpha"));

  auto install = start("install_mod", install_args(id, "alpha"));
  ASSERT_TRUE(jar.wait_reached());
  EXPECT_EQ(call("launch_instance", {{"id", id}}), refused(kGettingReady));
  EXPECT_EQ(call("delete_instance", {{"id", id}}), refused(kCloseFirst));
  EXPECT_EQ(call("install_mod", install_args(id, "bravo")),
            (std::pair<int, json>{200, json({"bravo-1.0.0.jar"})}));
  auto [fixed_status, fixed] = call("fix_dependencies", {{"instance", id}});
  EXPECT_EQ(fixed_status, 200) << fixed.dump();
  EXPECT_EQ(fixed.dump(), R"({"added":["cloth-config-15.jar"],"switched_off":[],"unknown":[]})");
  jar.open();

  auto [status, answer] = install.get();
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer, json({"alpha-1.0.0.jar"}));
  EXPECT_TRUE(trash.trashed().empty());
  EXPECT_TRUE(fs::exists(*instance_dir(id) / "instance.json"));
  EXPECT_TRUE(listed().contains(id));
  EXPECT_EQ(test::tree(*mc::game_dir(id) / "mods"),
            (std::set<std::string>{"alpha-1.0.0.jar", "bravo-1.0.0.jar", "cloth-config-15.jar"}));
  auto ledger = installed::load_content_ledger(id);
  EXPECT_EQ(ledger["alpha-1.0.0.jar"].project, "alpha");
  EXPECT_EQ(ledger["bravo-1.0.0.jar"].project, "bravo");
  EXPECT_EQ(ledger["cloth-config-15.jar"].project, "cloth-config");  // found by its slug
  EXPECT_EQ(ledger.size(), 3u);

  // The mark went with the install's answer.
  EXPECT_EQ(call("delete_instance", {{"id", id}}), (std::pair<int, json>{200, nullptr}));
}

// The new instance is marked from its creation to "Ready": nothing deletes,
// moves or starts it half made, and the answer names a listed instance.
TEST_F(JobsThroughHost, AModpackInstallingIsNeitherDeletedNorMovedNorLaunched) {
  test::FakeTrash trash(env.root() / "bin");
  modrinth.add_project({.id = "skypack", .slug = "sky-pack", .title = "Sky Pack",
                        .project_type = "modpack"});
  for (bool catalogue : {true, false}) {
    SCOPED_TRACE(catalogue ? "install_modpack" : "import_mrpack");
    const std::string held_name = catalogue ? "mods/held-1.jar" : "mods/held-2.jar";
    HeldAnswer* last = nullptr;
    json index = pack_index({pack_file("mods/a.jar", "a", nullptr),
                             pack_file(held_name, "held", &last)});
    if (catalogue)
      modrinth.add_version({.id = "v1", .project_id = "skypack", .version_number = "1.0",
                            .game_versions = {}, .loaders = {},
                            .files = {{.filename = "v1.mrpack",
                                       .content = test::mrpack_bytes(index)}}});
    const auto before = listed();
    auto install = catalogue ? start("install_modpack", {{"source", "modrinth"},
                                                         {"project", "skypack"},
                                                         {"title", ""}})
                             : start_bytes("import_mrpack", test::mrpack_bytes(index));
    ASSERT_TRUE(last->wait_reached());
    std::string id;
    for (const auto& one : listed())
      if (!before.contains(one)) id = one;
    ASSERT_FALSE(id.empty());

    EXPECT_EQ(call("move_instance", {{"instance", id}, {"target", "1.20.4"}}),
              refused(kGettingReady));
    EXPECT_EQ(call("launch_instance", {{"id", id}}), refused(kGettingReady));
    EXPECT_EQ(call("delete_instance", {{"id", id}}), refused(kCloseFirst));
    EXPECT_EQ(call("install_mod", install_args(id, "alpha")), refused(kGettingReady));
    EXPECT_EQ(call("install_instance", {{"id", id}}), refused(kGettingReady));
    // The archive is read again for its overrides once the downloads are in.
    EXPECT_EQ(call("storage_clean", {{"what", "cache"}}), refused(kCleanLater));
    last->open();

    auto [status, answer] = install.get();
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(answer["instance"]["id"], id);
    EXPECT_TRUE(listed().contains(id));
    EXPECT_EQ(test::tree(*mc::game_dir(id) / "mods"),
              (std::set<std::string>{"a.jar", fs::path(held_name).filename()}));
    EXPECT_EQ(listed().size(), before.size() + 1) << "no copy was made";
  }
  EXPECT_TRUE(trash.trashed().empty());
}

// Every command that writes into an instance answers the sentence at once
// while a job it may not run beside holds it, and changes nothing.
TEST_F(JobsThroughHost, EveryJobRefusesAnInstanceAJobItCannotShareHolds) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  const fs::path game = *mc::game_dir(id);
  test::write_file(game / "mods" / "x.jar", test::fabric_jar("x"));
  test::write_file(*instance_dir(id) / "sets.json", R"({"none": []})");
  const auto files_before = test::tree(*instance_dir(id));

  using mc::JobKind;
  const std::set<JobKind> kAny = {JobKind::alone, JobKind::content, JobKind::game_files};
  const std::set<JobKind> kAlone = {JobKind::alone};
  const std::set<JobKind> kAloneOrGameFiles = {JobKind::alone, JobKind::game_files};
  struct Case {
    std::string command;
    json args;
    std::set<JobKind> refused_beside;
    std::string sentence = kGettingReady;
  } cases[] = {
      {"install_instance", {{"id", id}}, kAloneOrGameFiles},
      {"launch_instance", {{"id", id}}, kAny},
      {"delete_instance", {{"id", id}}, kAny, kCloseFirst},
      {"move_instance", {{"instance", id}, {"target", "1.20.4"}}, kAny},
      {"install_mod", install_args(id, "alpha"), kAlone},
      {"fix_dependencies", {{"instance", id}}, kAlone},
      {"update_mods", {{"instance", id}, {"files", {"x.jar"}}}, kAlone},
      {"remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "x.jar"}}, kAlone},
      {"toggle_mod", {{"instance", id}, {"kind", "mod"}, {"file", "x.jar"}}, kAlone},
      {"pack_update", {{"instance", id}}, kAny},
      {"restore_backup", {{"instance", id}, {"world", "w"}, {"file", "w.zip"}}, kAny},
      {"apply_set", {{"instance", id}, {"name", "none"}}, kAny},
  };
  for (JobKind held : kAny) {
    auto busy = mc::mark_busy_as(id, held, "A test job");
    ASSERT_TRUE(busy);
    for (const auto& c : cases) {
      if (!c.refused_beside.contains(held)) continue;
      EXPECT_EQ(call(c.command, c.args), refused(c.sentence))
          << c.command << " beside kind " << int(held);
    }
  }

  EXPECT_EQ(test::tree(*instance_dir(id)), files_before);
  EXPECT_TRUE(modrinth.server().requests().empty());
  EXPECT_TRUE(trash.trashed().empty());
  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "x.jar"}}),
            (std::pair<int, json>{200, nullptr}));
}

// The page fetches a new instance's game files right after it is made; the
// player meanwhile installs content. The game files go to the shared folders,
// so nothing waits for them but what needs the instance alone.
class JobsBesideTheGameFiles : public JobsThroughHost {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(JobsThroughHost::SetUp());
    mirror.route();
    json served = mirror.publish_version(test::fixture("versions/1.20.1.json"),
                                         test::fixture("assets/1.12.trimmed.json"),
                                         {.jar = std::string(kClientJar)});
    std::string url = served["downloads"]["client"]["url"];
    client_jar_path = url.substr(url.find('/', std::string("https://").size()));
  }
  // The client jar's download held, so the install is mid-way.
  HeldAnswer& hold_client_jar() {
    HeldAnswer& one = held.emplace_back();
    mirror.runtime.server().on("GET", client_jar_path, one.handler(kClientJar));
    return one;
  }

  static constexpr const char* kClientJar = "the client jar";
  std::string client_jar_path;
  test::GameMirror mirror;
};

TEST_F(JobsBesideTheGameFiles, AContentInstallRunsWhileTheGameFilesDownload) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance({.loader = "vanilla", .loader_version = ""});
  ASSERT_FALSE(id.empty());
  modrinth.add_project({.id = "faith", .slug = "faithful", .title = "Faithful",
                        .project_type = "resourcepack"});
  modrinth.add_version({.id = "f1", .project_id = "faith", .version_number = "8",
                        .loaders = {"minecraft"},
                        .files = {{.filename = "faithful.zip", .content = "faithful"}}});
  test::ProgressRecorder progress;
  HeldAnswer& jar = hold_client_jar();

  auto install = start("install_instance", {{"id", id}});
  ASSERT_TRUE(jar.wait_reached());
  json pack = install_args(id, "faith");
  pack["kind"] = "resourcepack";
  EXPECT_EQ(call("install_mod", pack), (std::pair<int, json>{200, json({"faithful.zip"})}));
  EXPECT_EQ(call("install_instance", {{"id", id}}), refused(kGettingReady));
  EXPECT_EQ(call("launch_instance", {{"id", id}}), refused(kGettingReady));
  EXPECT_EQ(call("delete_instance", {{"id", id}}), refused(kCloseFirst));
  EXPECT_EQ(call("move_instance", {{"instance", id}, {"target", "1.20.4"}}),
            refused(kGettingReady));
  jar.open();

  EXPECT_EQ(install.get(), (std::pair<int, json>{200, nullptr}));
  ASSERT_FALSE(progress.all().empty());
  EXPECT_EQ(progress.all().back(),
            (ordered_json{{"done", 0}, {"id", id}, {"stage", "Ready"}, {"total", 0}}));
  auto record = mc::load_instance(id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->profile, "1.20.1");
  EXPECT_EQ(test::read_file(*mc::game_dir(id) / "resourcepacks" / "faithful.zip"), "faithful");
  EXPECT_EQ(installed::load_content_ledger(id)["faithful.zip"].project, "faith");
  EXPECT_TRUE(trash.trashed().empty());
}

// A prefetch installs the loader's profile before the record names it: while
// it is held at the client jar, the profile's folder counts as unused, and
// no clean-up takes it (nor anything else) away.
TEST_F(JobsBesideTheGameFiles, NoCleanUpTakesWhatAPrefetchIsInstalling) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance({.loader = "fabric", .loader_version = "0.14.21"});
  ASSERT_FALSE(id.empty());
  const std::string profile = "fabric-loader-0.14.21-1.20.1";
  mirror.install_profile(test::fixture("loaders/" + profile + ".profile.json"), env.data());
  HeldAnswer& jar = hold_client_jar();

  auto install = start("install_instance", {{"id", id}});
  ASSERT_TRUE(jar.wait_reached());
  EXPECT_EQ(call("storage_usage").second["unused"], json({profile}));
  for (const char* what : {"versions", "cache", "logs"})
    EXPECT_EQ(call("storage_clean", {{"what", what}}), refused(kCleanLater)) << what;
  jar.open();

  EXPECT_EQ(install.get(), (std::pair<int, json>{200, nullptr}));
  EXPECT_EQ(mc::load_instance(id)->profile, profile);
  EXPECT_TRUE(fs::is_regular_file(versions_dir() / profile / (profile + ".json")));
  EXPECT_TRUE(trash.trashed().empty());
  EXPECT_EQ(call("storage_clean", {{"what", "versions"}}), (std::pair<int, json>{200, 0}));
}

// An update of x-1.0.jar held at its download while another job changes the
// same file; the update's finish comes last. Every row ends as the other job
// followed by the update, which then finds its file gone, or, where the update
// had already replaced it, as the update followed by the other job.
class ContentFinishes : public JobsThroughHost {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(JobsThroughHost::SetUp());
    modrinth.add_project({.id = "XMODxxxx", .slug = "x-mod", .title = "X Mod", .icon_url = kXIcon});
    x10 = add("XMODxxxx", "x10", "1.0", "x-1.0.jar", "x one", "2024-01", {"fabric"});
    x11 = add("XMODxxxx", "x11", "1.1", "x-1.1.jar", "x two", "2024-02", {"fabric"});
    add("XMODxxxx", "x12", "1.2", "x-1.2.jar", "x three", "2024-03", {"fabric"});
    // The catalogue offers 1.1 for 1.0, not the 1.2 the Versions dialog pins.
    modrinth.set_update_version(sha1_hex(as_bytes("x one")), x11);
    modrinth.add_project({.id = "PACKxxxx", .slug = "p-pack", .title = "P Pack",
                          .project_type = "resourcepack"});
    p2 = add("PACKxxxx", "p2", "2", "p-2.zip", "p two", "2024-02", {"minecraft"});
    add("PACKxxxx", "p1", "1", "p-1.zip", "p one", "2024-01", {"minecraft"});
  }
  json add(const std::string& project, const std::string& id, const std::string& number,
           const std::string& file, const std::string& content, const std::string& date,
           const std::vector<std::string>& loaders) {
    return modrinth.add_version({.id = id, .project_id = project, .version_number = number,
                                 .loaders = loaders,
                                 .files = {{.filename = file, .content = content}},
                                 .date_published = date});
  }
  HeldAnswer& hold_first(const json& version, const std::string& content) {
    HeldAnswer& one = held.emplace_back();
    modrinth.server().on("GET", file_path(version), one.first_only(content));
    return one;
  }
  // The first hash lookup held, after its job's scan; every lookup knows
  // x-1.0.jar's hash only.
  HeldAnswer& hold_hash_lookup() {
    HeldAnswer& one = held.emplace_back();
    modrinth.server().on(
        "POST", "/v2/version_files",
        one.first_only(json{{sha1_hex(as_bytes("x one")), x10}}.dump(), "application/json"));
    return one;
  }
  // A new instance holding x-1.0.jar and p-1.zip with this ledger; "" when
  // it could not be made.
  std::string instance_with_x_and_p(const std::string& name,
                                    const installed::ContentLedger& ledger) {
    const std::string id = create_instance({.name = name});
    if (id.empty()) return "";
    const fs::path game = *mc::game_dir(id);
    test::write_file(game / "mods" / "x-1.0.jar", "x one");
    test::write_file(game / "resourcepacks" / "p-1.zip", "p one");
    EXPECT_TRUE(installed::save_content_ledger(id, ledger));
    return id;
  }
  // What lies in the mods and resource packs folders, hidden files included.
  static std::map<std::string, std::string> content_files(const fs::path& game) {
    std::map<std::string, std::string> files;
    for (std::string folder : {"mods", "resourcepacks"})
      for (const auto& name : test::tree(game / folder))
        files[folder + "/" + name] = test::read_file(game / folder / name);
    return files;
  }

  static constexpr const char* kXIcon = "https://i/x.png";
  json x10, x11, p2;
};

TEST_F(ContentFinishes, TwoJobsOnOneFileEndAsOneAfterTheOther) {
  const std::string changed =
      "Updated 0, but 1 couldn't be replaced (x-1.0.jar): it was removed, switched or changed "
      "in the meantime.";
  const installed::Entry x_1_0{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.0"},
      x_1_1{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.1"},
      x_1_2{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.2"},
      p_1{"modrinth", "PACKxxxx", "P Pack", "", "1"},
      p_2{"modrinth", "PACKxxxx", "P Pack", "", "2"};
  const std::pair<std::string, std::string> p_one{"resourcepacks/p-1.zip", "p one"};
  struct Case {
    std::string what;
    json updated;       // the held update's files
    bool held_at_pack;  // else at x-1.1.jar
    std::string command;
    json args;          // and the instance
    std::pair<int, json> answer, update_answer;
    std::map<std::string, std::string> files;
    installed::ContentLedger ledger;
  } cases[] = {
      {"a removal", {"x-1.0.jar"}, false,
       "remove_mod", {{"kind", "mod"}, {"file", "x-1.0.jar"}},
       {200, nullptr}, refused(changed), {p_one}, {{"p-1.zip", p_1}}},
      {"a switch", {"x-1.0.jar"}, false,
       "toggle_mod", {{"kind", "mod"}, {"file", "x-1.0.jar"}},
       {200, nullptr}, refused(changed),
       {{"mods/x-1.0.jar.disabled", "x one"}, p_one}, {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}}},
      {"an install of the version the player picked", {"x-1.0.jar"}, false,
       "install_mod", {{"source", "modrinth"}, {"project", "XMODxxxx"}, {"kind", "mod"},
                       {"title", "X Mod"}, {"icon", kXIcon}, {"version", "x12"}},
       {200, json({"x-1.2.jar"})}, refused(changed),
       {{"mods/x-1.2.jar", "x three"}, p_one}, {{"x-1.2.jar", x_1_2}, {"p-1.zip", p_1}}},
      {"another update", {"x-1.0.jar"}, false,
       "update_mods", {{"files", {"x-1.0.jar"}}},
       {200, 1}, refused(changed),
       {{"mods/x-1.1.jar", "x two"}, p_one}, {{"x-1.1.jar", x_1_1}, {"p-1.zip", p_1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = instance_with_x_and_p("Row " + std::to_string(++n),
                                                 {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}});
    ASSERT_FALSE(id.empty());
    const fs::path game = *mc::game_dir(id);
    HeldAnswer& download = c.held_at_pack ? hold_first(p2, "p two") : hold_first(x11, "x two");

    auto update = start("update_mods", {{"instance", id}, {"files", c.updated}});
    ASSERT_TRUE(download.wait_reached());
    json args = c.args;
    args["instance"] = id;
    EXPECT_EQ(call(c.command, args), c.answer);
    download.open();

    EXPECT_EQ(update.get(), c.update_answer);
    EXPECT_EQ(content_files(game), c.files);
    EXPECT_EQ(installed::load_content_ledger(id), c.ledger);
  }
}

// The page still lists x-1.0.jar after another job took it away: an "Update
// all" that replaced it and is held at the next file's download, an install
// of another version, or a switch or a removal pressed just before. The
// command changes nothing and says how the file went; it does not follow the
// update to its new file. A file the player deleted by hand only loses its
// entry, whatever was said of its name before.
TEST_F(ContentFinishes, ACommandOnAFileThatWentMeanwhileSaysHowAndChangesNothing) {
  const installed::Entry x_1_0{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.0"},
      x_1_1{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.1"},
      x_1_2{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.2"},
      p_1{"modrinth", "PACKxxxx", "P Pack", "", "1"},
      p_2{"modrinth", "PACKxxxx", "P Pack", "", "2"};
  const std::pair<std::string, std::string> p_one{"resourcepacks/p-1.zip", "p one"},
      x_off{"mods/x-1.0.jar.disabled", "x one"};
  const std::map<std::string, std::string> updated = {{"mods/x-1.1.jar", "x two"},
                                                      {"resourcepacks/p-2.zip", "p two"}};
  struct Case {
    std::string what;
    // Each on x-1.0.jar, answered in turn; none: "Update all", held at p-2.zip.
    std::vector<std::string> first;
    std::string then;  // on x-1.0.jar, as the page lists it
    std::pair<int, json> answer;
    std::map<std::string, std::string> files;
    installed::ContentLedger ledger;
  } cases[] = {
      {"a removal after Update all replaced it", {}, "remove_mod",
       refused("Couldn't remove it: it was updated in the meantime."), updated,
       {{"x-1.1.jar", x_1_1}, {"p-2.zip", p_2}}},
      {"a switch after Update all replaced it", {}, "toggle_mod",
       refused("Couldn't switch it: it was updated in the meantime."), updated,
       {{"x-1.1.jar", x_1_1}, {"p-2.zip", p_2}}},
      {"a removal after an install of another version replaced it", {"install 1.2"},
       "remove_mod", refused("Couldn't remove it: it was updated in the meantime."),
       {{"mods/x-1.2.jar", "x three"}, p_one}, {{"x-1.2.jar", x_1_2}, {"p-1.zip", p_1}}},
      {"a switch after an install of another version replaced it", {"install 1.2"},
       "toggle_mod", refused("Couldn't switch it: it was updated in the meantime."),
       {{"mods/x-1.2.jar", "x three"}, p_one}, {{"x-1.2.jar", x_1_2}, {"p-1.zip", p_1}}},
      {"a removal after an update, an install of 1.0 back and a deletion by hand",
       {"update", "install 1.0", "delete by hand"}, "remove_mod", {200, nullptr}, {p_one},
       {{"p-1.zip", p_1}}},
      {"a switch after an update, an install of 1.0 back and a deletion by hand",
       {"update", "install 1.0", "delete by hand"}, "toggle_mod",
       refused("Couldn't switch it: it was removed in the meantime."), {p_one},
       {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}}},
      {"two switches at once", {"toggle_mod"}, "toggle_mod",
       refused("Couldn't switch it: it was switched off in the meantime."), {x_off, p_one},
       {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}}},
      {"a removal after a switch", {"toggle_mod"}, "remove_mod",
       refused("Couldn't remove it: it was switched off in the meantime."), {x_off, p_one},
       {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}}},
      {"a switch after a removal", {"remove_mod"}, "toggle_mod",
       refused("Couldn't switch it: it was removed in the meantime."), {p_one},
       {{"p-1.zip", p_1}}},
      {"two removals at once", {"remove_mod"}, "remove_mod",
       refused("Couldn't remove it: it was removed in the meantime."), {p_one},
       {{"p-1.zip", p_1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = instance_with_x_and_p("Went " + std::to_string(++n),
                                                 {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}});
    ASSERT_FALSE(id.empty());
    const fs::path game = *mc::game_dir(id);
    const json x = {{"instance", id}, {"kind", "mod"}, {"file", "x-1.0.jar"}};
    auto pinned = [&](const std::string& version) {
      json args = install_args(id, "XMODxxxx");
      args["version"] = version;
      return call("install_mod", args);
    };

    std::optional<std::future<std::pair<int, json>>> update;
    HeldAnswer* download = nullptr;
    if (c.first.empty()) {
      download = &hold_first(p2, "p two");
      update = start("update_mods", {{"instance", id}, {"files", {"x-1.0.jar", "p-1.zip"}}});
      ASSERT_TRUE(download->wait_reached());
    }
    for (const auto& step : c.first) {
      SCOPED_TRACE(step);
      if (step == "update") {
        EXPECT_EQ(call("update_mods", {{"instance", id}, {"files", {"x-1.0.jar"}}}),
                  (std::pair<int, json>{200, 1}));
      } else if (step == "install 1.0") {
        EXPECT_EQ(pinned("x10"), (std::pair<int, json>{200, json({"x-1.0.jar"})}));
      } else if (step == "install 1.2") {
        EXPECT_EQ(pinned("x12"), (std::pair<int, json>{200, json({"x-1.2.jar"})}));
      } else if (step == "delete by hand") {
        EXPECT_TRUE(fs::remove(game / "mods" / "x-1.0.jar"));
      } else {
        EXPECT_EQ(call(step, x), (std::pair<int, json>{200, nullptr}));
      }
    }
    EXPECT_EQ(call(c.then, x), c.answer);
    if (update) {
      download->open();
      EXPECT_EQ(update->get(), (std::pair<int, json>{200, 2}));
    }
    EXPECT_EQ(content_files(game), c.files);
    EXPECT_EQ(installed::load_content_ledger(id), c.ledger);
  }
}

// x-1.0.jar.disabled is recorded and the player installs 1.0 again from the
// Versions dialog: the install leaves the switched-off copy beside the new
// file. A switch of either then does what was asked where the two are the
// same file, and keeps both, saying why, where they differ.
TEST_F(ContentFinishes, ASwitchOntoANameAnotherFileHoldsLosesNothingThatDiffers) {
  const installed::Entry x_1_0{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.0"},
      p_1{"modrinth", "PACKxxxx", "P Pack", "", "1"};
  const std::pair<std::string, std::string> p_one{"resourcepacks/p-1.zip", "p one"};
  struct Case {
    std::string what;
    std::string off;     // what x-1.0.jar.disabled holds; the install brings "x one"
    std::string switch_;  // the file switched
    std::pair<int, json> answer;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"the same file switched off", "x one", "x-1.0.jar", {200, nullptr},
       {{"mods/x-1.0.jar.disabled", "x one"}, p_one}},
      {"the same file switched on", "x one", "x-1.0.jar.disabled", {200, nullptr},
       {{"mods/x-1.0.jar", "x one"}, p_one}},
      {"a different file switched off", "x old", "x-1.0.jar",
       refused("Couldn't switch it: a different x-1.0.jar.disabled is already there. Remove one "
               "of the two first."),
       {{"mods/x-1.0.jar", "x one"}, {"mods/x-1.0.jar.disabled", "x old"}, p_one}},
      {"a different file switched on", "x old", "x-1.0.jar.disabled",
       refused("Couldn't switch it: a different x-1.0.jar is already there. Remove one of the "
               "two first."),
       {{"mods/x-1.0.jar", "x one"}, {"mods/x-1.0.jar.disabled", "x old"}, p_one}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const installed::ContentLedger ledger{{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}};
    const std::string id = instance_with_x_and_p("Twin " + std::to_string(++n), ledger);
    ASSERT_FALSE(id.empty());
    const fs::path game = *mc::game_dir(id);
    fs::remove(game / "mods" / "x-1.0.jar");
    test::write_file(game / "mods" / "x-1.0.jar.disabled", c.off);
    json pinned = install_args(id, "XMODxxxx");
    pinned["version"] = "x10";
    ASSERT_EQ(call("install_mod", pinned), (std::pair<int, json>{200, json({"x-1.0.jar"})}));

    EXPECT_EQ(call("toggle_mod", {{"instance", id}, {"kind", "mod"}, {"file", c.switch_}}),
              c.answer);
    EXPECT_EQ(content_files(game), c.files);
    EXPECT_EQ(installed::load_content_ledger(id), ledger);
  }
}

// A job held at the catalogue's hash lookup, after its scan, while another
// job changes the file it hashed: its finish looks at the file again, so a
// check neither records nor offers a file that went (a later install would
// take it for installed, "Update all" would update nothing), records and
// offers a switched file under its new name, and a second update of a file
// says the file changed.
TEST_F(ContentFinishes, AJobHeldAtTheHashLookupFinishesOnTheFilesAsTheyAreThen) {
  test::FakeTrash trash(env.root() / "bin");
  const installed::Entry x_1_0{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.0"},
      x_1_1{"modrinth", "XMODxxxx", "X Mod", kXIcon, "1.1"},
      p_1{"modrinth", "PACKxxxx", "P Pack", "", "1"};
  const std::pair<std::string, std::string> p_one{"resourcepacks/p-1.zip", "p one"},
      x_off{"mods/x-1.0.jar.disabled", "x one"};
  const json x_off_to_1_1 = json::array({{{"file", "x-1.0.jar.disabled"}, {"kind", "mod"},
                                          {"version", "1.1"}, {"from", "1.0"},
                                          {"changelog", ""}, {"big", false}}});
  struct Case {
    std::string what;
    std::string held;    // "check_updates" or "update_mods" of x-1.0.jar
    bool known;          // x-1.0.jar has its entry
    std::string meanwhile;
    std::optional<std::pair<int, json>> held_answer;
    std::map<std::string, std::string> files;
    installed::ContentLedger ledger;
  } cases[] = {
      {"a check beside the removal of a file it identifies", "check_updates", false,
       "remove_mod", std::pair<int, json>{200, json::array()}, {p_one}, {{"p-1.zip", p_1}}},
      {"a check beside the removal of a file it knows", "check_updates", true, "remove_mod",
       std::pair<int, json>{200, json::array()}, {p_one}, {{"p-1.zip", p_1}}},
      {"a check beside a switch of a file it identifies", "check_updates", false, "toggle_mod",
       std::pair<int, json>{200, x_off_to_1_1}, {x_off, p_one},
       {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}}},
      {"a check beside a switch of a file it knows", "check_updates", true, "toggle_mod",
       std::pair<int, json>{200, x_off_to_1_1}, {x_off, p_one},
       {{"x-1.0.jar", x_1_0}, {"p-1.zip", p_1}}},
      {"a check beside the instance deleted and made again", "check_updates", false,
       "delete_instance", std::nullopt, {}, {}},
      {"two updates of one file", "update_mods", true, "update_mods",
       refused("Updated 0, but 1 couldn't be replaced (x-1.0.jar): it was removed, switched or "
               "changed in the meantime."),
       {{"mods/x-1.1.jar", "x two"}, p_one}, {{"x-1.1.jar", x_1_1}, {"p-1.zip", p_1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Held " + std::to_string(++n);
    installed::ContentLedger before{{"p-1.zip", p_1}};
    if (c.known) before["x-1.0.jar"] = x_1_0;
    const std::string id = instance_with_x_and_p(name, before);
    ASSERT_FALSE(id.empty());
    const fs::path game = *mc::game_dir(id);
    HeldAnswer& lookup = hold_hash_lookup();

    const json x = {{"instance", id}, {"kind", "mod"}, {"file", "x-1.0.jar"}};
    auto job = c.held == "check_updates"
                   ? start("check_updates", {{"instance", id}})
                   : start("update_mods", {{"instance", id}, {"files", {"x-1.0.jar"}}});
    ASSERT_TRUE(lookup.wait_reached());
    if (c.meanwhile == "remove_mod" || c.meanwhile == "toggle_mod") {
      EXPECT_EQ(call(c.meanwhile, x), (std::pair<int, json>{200, nullptr}));
    } else if (c.meanwhile == "delete_instance") {
      EXPECT_EQ(call("delete_instance", {{"id", id}}), (std::pair<int, json>{200, nullptr}));
      EXPECT_EQ(create_instance({.name = name}), id);
    } else {
      EXPECT_EQ(call("update_mods", {{"instance", id}, {"files", {"x-1.0.jar"}}}),
                (std::pair<int, json>{200, 1}));
    }
    lookup.open();

    auto answer = job.get();
    if (c.held_answer) {
      EXPECT_EQ(answer, *c.held_answer);
    }
    EXPECT_EQ(answer.first, c.held_answer ? c.held_answer->first : 200) << answer.second.dump();
    EXPECT_EQ(content_files(game), c.files);
    EXPECT_EQ(installed::load_content_ledger(id), c.ledger);
  }
}

// The install takes the requested mod's file as it is in place, then waits
// for its dependency; the player removes that file meanwhile. The install
// records nothing for a file that is gone and leaves nothing behind.
TEST_F(JobsThroughHost, AnInstallWhoseFileInPlaceWentMeanwhileChangesNothing) {
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  const fs::path mods = *mc::game_dir(id) / "mods";
  modrinth.add_mod("alpha", "alpha", {"bravo"});
  json bravo = modrinth.add_mod("bravo", "bravo");
  test::write_file(mods / "alpha-1.0.0.jar", test::fabric_jar("alpha"));
  HeldAnswer& dependency = hold(file_path(bravo), test::fabric_jar("bravo"));

  auto install = start("install_mod", install_args(id, "alpha"));
  ASSERT_TRUE(dependency.wait_reached());
  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "alpha-1.0.0.jar"}}),
            (std::pair<int, json>{200, nullptr}));
  dependency.open();

  EXPECT_EQ(install.get(), refused("Couldn't install it: alpha-1.0.0.jar was removed, switched or "
                                   "changed in the meantime. Try again."));
  EXPECT_EQ(test::tree(mods), std::set<std::string>{});
  EXPECT_TRUE(installed::load_content_ledger(id).empty());
}

// The check's identification answered only after the instance was deleted:
// what it found is not saved into a folder of its own making, so the name is
// free again.
TEST_F(JobsThroughHost, AnUpdateCheckAfterItsInstanceWentLeavesNoFolderBehind) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance({.name = "Gone"});
  ASSERT_EQ(id, "gone");
  modrinth.add_project({.id = "GONExxxx", .slug = "gone-mod", .title = "Gone Mod"});
  modrinth.add_version({.id = "g1", .project_id = "GONExxxx", .version_number = "1",
                        .files = {{.filename = "g.jar", .content = "g one"}}});
  test::write_file(*mc::game_dir(id) / "mods" / "g.jar", "g one");
  HeldAnswer& projects = hold("/v2/projects", R"([{"id": "GONExxxx", "title": "Gone Mod"}])");

  auto check = start("check_updates", {{"instance", id}});
  ASSERT_TRUE(projects.wait_reached());
  EXPECT_EQ(call("delete_instance", {{"id", id}}), (std::pair<int, json>{200, nullptr}));
  projects.open();

  EXPECT_EQ(check.get(), refused("That instance no longer exists."));
  EXPECT_FALSE(fs::exists(fs::symlink_status(instances_dir() / "gone")));
  EXPECT_EQ(create_instance({.name = "Gone"}), "gone");
}

}  // namespace
}  // namespace cv
