// One job at a time on one instance, over HTTP through the loopback test host
// with two commands at once: a download of the first job is held at the
// catalogue fake, so the job is mid-way while the second command comes.
#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "base/settings.hpp"
#include "installed/ledger.hpp"
#include "mc/instance.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/desktop_fakes.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGettingReady = "This instance is already getting ready.";
constexpr const char* kCloseFirst = "Close Minecraft before deleting this instance.";

// Answers one path only once opened; the first request to reach it is noted.
class HeldAnswer : public test::Gate {
 public:
  test::Handler handler(std::string content) {
    return [this, content](const httplib::Request&, httplib::Response& res) {
      pass();
      res.set_content(content, "application/octet-stream");
    };
  }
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

TEST_F(JobsThroughHost, AnInstanceInstallingAModIsNeitherDeletedNorLaunchedNorFilledTwice) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  json version = modrinth.add_mod("alpha", "alpha");
  modrinth.add_mod("bravo", "bravo");
  HeldAnswer& jar = hold(file_path(version), test::fabric_jar("alpha"));

  auto install = start("install_mod", install_args(id, "alpha"));
  ASSERT_TRUE(jar.wait_reached());
  EXPECT_EQ(call("launch_instance", {{"id", id}}), refused(kGettingReady));
  EXPECT_EQ(call("install_mod", install_args(id, "bravo")), refused(kGettingReady));
  EXPECT_EQ(call("delete_instance", {{"id", id}}), refused(kCloseFirst));
  jar.open();

  auto [status, answer] = install.get();
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_EQ(answer, json({"alpha-1.0.0.jar"}));
  EXPECT_TRUE(trash.trashed().empty());
  EXPECT_TRUE(fs::exists(*instance_dir(id) / "instance.json"));
  EXPECT_TRUE(listed().contains(id));
  EXPECT_EQ(test::tree(*mc::game_dir(id) / "mods"), std::set<std::string>{"alpha-1.0.0.jar"});
  EXPECT_TRUE(installed::load_content_ledger(id).contains("alpha-1.0.0.jar"));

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
// while another job holds it, and changes nothing.
TEST_F(JobsThroughHost, EveryJobRefusesAnInstanceAnotherJobHolds) {
  test::FakeTrash trash(env.root() / "bin");
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  const fs::path game = *mc::game_dir(id);
  test::write_file(game / "mods" / "x.jar", test::fabric_jar("x"));
  test::write_file(*instance_dir(id) / "sets.json", R"({"none": []})");
  const auto files_before = test::tree(*instance_dir(id));

  struct Case {
    std::string command;
    json args;
    std::string sentence = kGettingReady;
  } cases[] = {
      {"install_instance", {{"id", id}}},
      {"launch_instance", {{"id", id}}},
      {"delete_instance", {{"id", id}}, kCloseFirst},
      {"move_instance", {{"instance", id}, {"target", "1.20.4"}}},
      {"install_mod", install_args(id, "alpha")},
      {"fix_dependencies", {{"instance", id}}},
      {"update_mods", {{"instance", id}, {"files", {"x.jar"}}}},
      {"remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "x.jar"}}},
      {"pack_update", {{"instance", id}}},
      {"restore_backup", {{"instance", id}, {"world", "w"}, {"file", "w.zip"}}},
      {"apply_set", {{"instance", id}, {"name", "none"}}},
  };
  auto busy = mc::mark_busy(id);
  ASSERT_TRUE(busy);
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), refused(c.sentence)) << c.command;
  busy->release();

  EXPECT_EQ(test::tree(*instance_dir(id)), files_before);
  EXPECT_TRUE(modrinth.server().requests().empty());
  EXPECT_TRUE(trash.trashed().empty());
  EXPECT_EQ(call("remove_mod", {{"instance", id}, {"kind", "mod"}, {"file", "x.jar"}}),
            (std::pair<int, json>{200, nullptr}));
}

}  // namespace
}  // namespace cv
