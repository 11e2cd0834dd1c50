// Import, moving and the waiting list over HTTP through the loopback test
// host, against the catalogue fake: each command posted as the page posts it;
// and both copies killed halfway, then the launcher started again.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <set>

#include "fakes/modrinth.hpp"
#include "host_case.hpp"
#include "host_program.hpp"
#include "installed/ledger.hpp"
#include "mc/instance.hpp"
#include "net/http.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Host and catalogue fake together. The fake is routed once the base fixture is up, and the routes
// are cleared before the base is torn down.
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

  // What call returns for a success. Without an argument the body is null, as waiting_forget
  // answers.
  std::pair<int, json> ok(json value = nullptr) { return {200, std::move(value)}; }
  std::pair<int, json> refused(const std::string& sentence) { return {400, json(sentence)}; }

  // A mod project with one release for these game versions, any loader.
  void release(const std::string& project, const std::string& game_version) {
    // The id joins project and game version, so "iris1.20.1" and "iris1.21.1" are two releases of
    // one project, both with the file iris.jar.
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
  // The name is expected back as "Skyblock", so the carriage return must not end up in it.
  test::write_file(entry / "instance.cfg", "name=Skyblock\r\n");
  // The only component is the game itself, hence loader "vanilla" with an empty loader version
  // below.
  test::write_file(entry / "mmc-pack.json",
                   R"({"components": [{"uid": "net.minecraft", "version": "1.20.1"}]})");
  test::write_file(entry / ".minecraft" / "options.txt", "fov:70");
  test::write_file(entry / ".minecraft" / "saves" / "Isle" / "level.dat", "level");
  fs::path game = entry / ".minecraft";

  // The path is the .minecraft folder inside the entry, not the entry. One folder in saves gives
  // worlds 1; no mods folder gives mods 0.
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

  // Only this flag may differ from the first scan.
  candidate["imported"] = true;
  EXPECT_EQ(call("import_scan", json::object()), ok(json::array({candidate})));
  // Inspecting takes the entry folder but still answers with the game folder's path. Version and
  // loader come back empty here, though the scan filled them in.
  candidate["from"] = "A folder";
  candidate["name"] = "Skyblock";
  candidate["version"] = "";
  candidate["loader"] = "";
  EXPECT_EQ(call("import_inspect", {{"path", entry.string()}}), ok(candidate));
  EXPECT_EQ(call("import_inspect", {{"path", env.home().string()}}),
            refused("That folder doesn't look like a Minecraft game folder: it needs options.txt, "
                    "saves or mods inside."));
  // Name, version and loader are left out; only the status is checked.
  EXPECT_EQ(call("import_instance", {{"path", game.string()}}).first, 400);
}

TEST_F(ImportsThroughHost, AMovedInstanceWaitsForItsMissingMod) {
  // No version is given, yet the later refusal to move to 1.20.1 relies on the instance being on
  // it.
  std::string id = create_instance({.name = "Base", .loader = "vanilla", .loader_version = ""});
  ASSERT_FALSE(id.empty());
  modrinth.add_project({.id = "iris", .slug = "iris", .title = "Iris", .icon_url = "https://i/iris.png"});
  // The sole release is for 1.20.1, so a move to 1.21.1 finds none.
  release("iris", "1.20.1");
  // The jar's bytes are plain text, so it is the ledger entry that ties the file to the project.
  test::write_file(*mc::game_dir(id) / "mods" / "iris.jar", "old iris");
  ASSERT_TRUE(installed::save_content_ledger(
      id, {{"iris.jar", {"modrinth", "iris", "Iris", "https://i/iris.png", "v1.20.1"}}}));

  // The version is empty because no release fits the target.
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
  // A mod without a release for the target counts as waiting, not as failed.
  EXPECT_EQ(moved["waiting"], 1);
  std::string copy = moved["instance"]["id"];
  EXPECT_EQ(moved["instance"]["name"], "Base (1.21.1)");

  json waiting = {{"source", "modrinth"}, {"project", "iris"}, {"title", "Iris"},
                  {"icon", "https://i/iris.png"}};
  EXPECT_EQ(call("waiting_list", {{"instance", copy}}), ok(json::array({waiting})));
  // The check names no instance, and a mod still without a fitting release is not reported.
  EXPECT_EQ(call("waiting_check", json::object()), ok(json::array()));

  // Nothing but this new release changes between the two checks, so it alone turns the empty
  // answer into one entry.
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

// The files below root, folders aside.
std::size_t files_below(const fs::path& root) {
  // Errors go to ec rather than being thrown, because this also runs while another process fills
  // or has yet to create the folder. A missing root counts 0.
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    n += it->is_regular_file(ec);
  return n;
}

// Enough files that a kill lands while they are being copied.
constexpr std::size_t kWorldFiles = 3000;

// Writes kWorldFiles region files of 4096 bytes, about 12 MB, plus options.txt: 3001 files in all.
void write_world(const fs::path& game) {
  test::write_file(game / "options.txt", "fov:70");
  for (std::size_t i = 0; i < kWorldFiles; ++i)
    test::write_file(game / "saves" / "Farm" / "region" / ("r." + std::to_string(i) + ".mca"),
                     std::string(4096, 'r'));
}

// The instance folder that is not one of known, once it exists.
std::optional<fs::path> new_instance_folder(const std::set<std::string>& known) {
  // Folder names are compared with instance ids, so known must hold every finished instance or one
  // of those could be returned.
  std::error_code ec;
  for (fs::directory_iterator it(data_dir() / "instances", ec), end; !ec && it != end;
       it.increment(ec))
    if (!known.contains(it->path().filename().string())) return it->path();
  return std::nullopt;
}

// Asks the running host rather than the disk. A set lets the caller compare without regard to
// order.
std::set<std::string> listed_ids(std::uint16_t port) {
  std::set<std::string> ids;
  for (const auto& instance : test::post_command(port, "list_instances", json::object()).second)
    ids.insert(instance["id"].get<std::string>());
  return ids;
}

// A launcher killed while an import or a move copies the game folder leaves a
// half copy; the next start removes it rather than list it as an instance.
// Copies that ended are kept.
TEST(ImportsKilled, AHalfCopiedInstanceIsGoneAtTheNextStart) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move_instance" : "import_instance");
    // A fresh environment for each command. This process looks at the copies on disk itself, so
    // its paths must lead to the same folders as the host program's.
    test::TempEnv env;
    reset_paths_for_tests();
    auto host = test::start_host_program({"--port", "0"});
    ASSERT_NE(host.port, 0);
    const auto port = static_cast<std::uint16_t>(host.port);
    std::set<std::string> known;
    json args;
    if (move) {
      auto [status, base] = test::post_command(
          port, "create_instance",
          {{"name", "Base"}, {"version", "1.20.1"}, {"loader", "vanilla"}, {"loaderVersion", ""}});
      ASSERT_EQ(status, 200) << base.dump();
      // Base has a folder too, which must not be taken for the half copy.
      known.insert(base["id"].get<std::string>());
      write_world(*mc::game_dir(base["id"].get<std::string>()));
      args = {{"instance", base["id"]}, {"target", "1.20.4"}};
    } else {
      write_world(env.root() / "game");
      args = {{"path", (env.root() / "game").string()}, {"name", "Farm"}, {"version", "1.20.1"},
              {"loader", "vanilla"}, {"loaderVersion", ""}};
    }
    const std::string command = move ? "move_instance" : "import_instance";

    // One copy that ends, then one killed once its first files are in.
    auto [done_status, done] = test::post_command(port, command, args);
    ASSERT_EQ(done_status, 200) << done.dump();
    // A move answers with the instance nested beside other fields, an import with the instance
    // itself.
    const std::string whole = move ? done["instance"]["id"] : done["id"];
    // Must come before the polling below, or the finished copy would pass for the half one.
    known.insert(whole);
    // The command answers only when its copy ends, so it is posted from another thread while this
    // one watches the disk.
    auto answered = std::async(std::launch::async, [&] { return test::post_command(port, command, args); });
    std::optional<fs::path> half;
    // Polls without a pause so that the kill comes early. It stops at the first file inside the
    // new folder, or when the command has answered, which keeps a failed command from looping
    // forever.
    while ((!half || files_below(*half / "minecraft") == 0) &&
           answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      half = new_instance_folder(known);
    test::kill_host_program(host.pid);
    // Status 0 means that no HTTP answer came. Getting the result also waits for the posting
    // thread to finish.
    ASSERT_EQ(answered.get().first, 0) << "answered before the kill";
    ASSERT_TRUE(half);
    // A whole copy has 3001 files, so fewer than 3000 shows that the kill landed midway.
    ASSERT_LT(files_below(*half / "minecraft"), kWorldFiles) << "the copy ended before the kill";

    host = test::start_host_program({"--port", "0"});
    ASSERT_NE(host.port, 0);
    // Equality checks both sides: the half copy is not listed, and the finished ones still are,
    // two for a move and one for an import.
    EXPECT_EQ(listed_ids(static_cast<std::uint16_t>(host.port)), known);
    EXPECT_FALSE(fs::exists(*half));
    // The region files and options.txt.
    EXPECT_EQ(files_below(*mc::game_dir(whole)), kWorldFiles + 1);
    EXPECT_EQ(test::stop_host_program(host.pid), 0);
  }
}

}  // namespace
}  // namespace cv
