// Import, moving and the waiting list over HTTP through the loopback test
// host, against the catalogue fake: each command posted as the page posts it.
#include <gtest/gtest.h>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "mc/instance.hpp"
#include "net/http.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

class ImportsThroughHost : public test::HostCase {
 protected:
  void SetUp() override {
    HostCase::SetUp();
    modrinth.route();
  }
  void TearDown() override {
    net::clear_routes();
    HostCase::TearDown();
  }

  std::pair<int, json> ok(json value = nullptr) { return {200, std::move(value)}; }
  std::pair<int, json> refused(const std::string& sentence) { return {400, json(sentence)}; }

  // A mod project with one release for these game versions, any loader.
  void release(const std::string& project, const std::string& game_version) {
    modrinth.add_version({.id = project + game_version,
                          .project_id = project,
                          .version_number = "v" + game_version,
                          .game_versions = {game_version},
                          .files = {{.filename = project + ".jar", .content = test::fabric_jar(project)}}});
  }

  test::ModrinthFake modrinth;
};

TEST_F(ImportsThroughHost, AFoundInstanceIsImportedAndThenMarked) {
  fs::path entry = env.data() / "PrismLauncher" / "instances" / "Skyblock";
  test::write_file(entry / "instance.cfg", "name=Skyblock\r\n");
  test::write_file(entry / "mmc-pack.json",
                   R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}]})");
  test::write_file(entry / ".minecraft" / "options.txt", "fov:70");
  test::write_file(entry / ".minecraft" / "saves" / "Isle" / "level.dat", "level");
  fs::path game = entry / ".minecraft";

  json candidate = {{"path", game.string()}, {"name", "Skyblock"}, {"from", "Prism Launcher"},
                    {"version", "1.20.1"},   {"loader", "vanilla"}, {"loader_version", ""},
                    {"mods", 0},             {"worlds", 1},         {"imported", false}};
  EXPECT_EQ(call("import_scan", json::object()), ok(json::array({candidate})));

  auto [status, made] = call("import_instance", {{"path", game.string()},
                                                 {"name", "Skyblock"},
                                                 {"version", "1.20.1"},
                                                 {"loader", "vanilla"},
                                                 {"loaderVersion", ""}});
  ASSERT_EQ(status, 200) << made.dump();
  EXPECT_EQ(made["origin"], game.string());
  EXPECT_EQ(test::read_file(*mc::game_dir(made["id"].get<std::string>()) / "saves" / "Isle" / "level.dat"), "level");

  candidate["imported"] = true;
  EXPECT_EQ(call("import_scan", json::object()), ok(json::array({candidate})));
  candidate["from"] = "A folder";
  candidate["name"] = "Skyblock";
  candidate["version"] = "";
  candidate["loader"] = "";
  EXPECT_EQ(call("import_inspect", {{"path", entry.string()}}), ok(candidate));
  EXPECT_EQ(call("import_inspect", {{"path", env.home().string()}}),
            refused("That folder doesn't look like a Minecraft game folder: it needs options.txt, "
                    "saves or mods inside."));
  EXPECT_EQ(call("import_instance", {{"path", game.string()}}).first, 400);
}

TEST_F(ImportsThroughHost, AMovedInstanceWaitsForItsMissingMod) {
  std::string id = create_instance({.name = "Base", .loader = "vanilla", .loader_version = ""});
  ASSERT_FALSE(id.empty());
  modrinth.add_project({.id = "iris", .slug = "iris", .title = "Iris", .icon_url = "https://i/iris.png"});
  release("iris", "1.20.1");
  test::write_file(*mc::game_dir(id) / "mods" / "iris.jar", "old iris");
  ASSERT_TRUE(installed::save_content_ledger(
      id, {{"iris.jar", {"modrinth", "iris", "Iris", "https://i/iris.png", "v1.20.1"}}}));

  json iris = {{"file", "iris.jar"}, {"title", "Iris"},   {"icon", "https://i/iris.png"},
               {"source", "modrinth"}, {"project", "iris"}, {"version", ""}};
  EXPECT_EQ(call("move_check", {{"instance", id}, {"target", "1.21.1"}}),
            ok({{"target", "1.21.1"}, {"ready", json::array()}, {"missing", json::array({iris})},
                {"unknown", json::array()}}));
  EXPECT_EQ(call("move_check", {{"instance", id}, {"target", "1.20.1"}}),
            refused("Base is already on Minecraft 1.20.1."));

  auto [moved_status, moved] = call("move_instance", {{"instance", id}, {"target", "1.21.1"}});
  ASSERT_EQ(moved_status, 200) << moved.dump();
  EXPECT_EQ(moved["failed"], json::array());
  EXPECT_EQ(moved["waiting"], 1);
  std::string copy = moved["instance"]["id"];
  EXPECT_EQ(moved["instance"]["name"], "Base (1.21.1)");

  json waiting = {{"source", "modrinth"}, {"project", "iris"}, {"title", "Iris"},
                  {"icon", "https://i/iris.png"}};
  EXPECT_EQ(call("waiting_list", {{"instance", copy}}), ok(json::array({waiting})));
  EXPECT_EQ(call("waiting_check", json::object()), ok(json::array()));

  release("iris", "1.21.1");
  json available = {{"instance", copy}, {"instance_name", "Base (1.21.1)"}, {"source", "modrinth"},
                    {"project", "iris"}, {"title", "Iris"}, {"icon", "https://i/iris.png"},
                    {"version", "v1.21.1"}};
  EXPECT_EQ(call("waiting_check", json::object()), ok(json::array({available})));
  EXPECT_EQ(call("waiting_forget", {{"instance", copy}, {"project", "iris"}}), ok());
  EXPECT_EQ(call("waiting_list", {{"instance", copy}}), ok(json::array()));
  EXPECT_EQ(call("waiting_forget", {{"instance", "a/b"}, {"project", "iris"}}),
            refused("\"a/b\" can't be used as a name."));
}

}  // namespace
}  // namespace cv
