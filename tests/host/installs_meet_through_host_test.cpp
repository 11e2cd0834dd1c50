// Installs that meet on one instance, over HTTP through the loopback test
// host: the first is held at a download of its fake while another install
// finishes, and both end as one serial order would. A dependency chosen at
// the start never replaces what the player picked meanwhile, one left out as
// there at the start must still be there at the finish, and installs of one
// version at once all answer its file. A jar content.json does not name (a
// pack's, an import's, one copied in) is a mod the instance has.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "fakes/mod_jars.hpp"
#include "fakes/modrinth.hpp"
#include "fakes/zip_maker.hpp"
#include "host_case.hpp"
#include "installed/ledger.hpp"
#include "mc/instance_store.hpp"
#include "net/download.hpp"
#include "net/http.hpp"
#include "support/files.hpp"
#include "support/gate.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;
using Answer = std::pair<int, json>;

// The nth request to one path waits at the nth gate; requests past the last
// gate are answered at once.
class HeldRequests {
 public:
  explicit HeldRequests(std::size_t gates) : gates_(gates) {}
  test::Handler handler(std::string content, std::string type) {
    return [this, content, type](const httplib::Request&, httplib::Response& res) {
      test::Gate* gate = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (next_ < gates_.size()) gate = &gates_[next_++];
      }
      if (gate) gate->pass();
      res.set_content(content, type);
    };
  }
  test::Gate& operator[](std::size_t n) { return gates_[n]; }
  void open_all() {
    for (auto& gate : gates_) gate.open();
  }

 private:
  std::mutex mutex_;
  std::deque<test::Gate> gates_;
  std::size_t next_ = 0;
};

// Where the file host serves a version's first file.
std::string file_path(const json& version) {
  std::string url = version["files"][0]["url"];
  return url.substr(url.find('/', std::string("https://").size()));
}

class InstallsMeet : public test::HostCase {
 protected:
  void SetUp() override {
    net::set_retry_sleep([](std::chrono::milliseconds) {});
    modrinth.route();
    HostCase::SetUp();
    ASSERT_NO_FATAL_FAILURE(keep_the_client_mod_out());

    // X 1.0, the newest, needs Z; 0.9 needs nothing. Y and W need X.
    modrinth.add_project({.id = "XMODxxxx", .slug = "x", .title = "X Mod"});
    x10 = add("XMODxxxx", "x10", "1.0", "x-1.0.jar", test::fabric_jar("x"), {"zed"});
    add("XMODxxxx", "x09", "0.9", "x-0.9.jar", test::fabric_jar("x"), {});
    modrinth.add_mod("zed", "zed");
    modrinth.add_project({.id = "YMODyyyy", .slug = "y", .title = "Y Mod"});
    y10 = add("YMODyyyy", "y10", "1.0", "y-1.0.jar", test::fabric_jar("y", {"x"}), {"XMODxxxx"});
    modrinth.add_mod("wmod", "w", {"XMODxxxx"});
    // Z needs X, on both loaders; Forge's X and Y as Fabric's, X needing nothing.
    modrinth.add_project({.id = "ZMODzzzz", .slug = "z", .title = "Z Mod"});
    z10 = add("ZMODzzzz", "z10", "1.0", "z-1.0.jar", test::fabric_jar("z", {"x"}), {"XMODxxxx"});
    add("XMODxxxx", "x10f", "1.0", "x-forge-1.0.jar", forge_jar("x"), {}, "forge");
    add("YMODyyyy", "y10f", "1.0", "y-forge-1.0.jar", forge_jar("y"), {"XMODxxxx"}, "forge");
    z10f = add("ZMODzzzz", "z10f", "1.0", "z-forge-1.0.jar", forge_jar("z"), {"XMODxxxx"}, "forge");
  }
  void TearDown() override {
    for (auto& one : held) one->open_all();  // a failed test leaves no handler waiting
    HostCase::TearDown();
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }

  json add(const std::string& project, const std::string& id, const std::string& number,
           const std::string& file, const std::string& content,
           const std::vector<std::string>& needs, const std::string& loader = "fabric") {
    test::CatalogueVersion version{.id = id, .project_id = project, .version_number = number,
                                   .loaders = {loader},
                                   .files = {{.filename = file, .content = content}}};
    for (const auto& need : needs) version.dependencies.push_back({.project_id = need});
    return modrinth.add_version(version);
  }
  HeldRequests& hold(const std::string& path, std::size_t gates, std::string content,
                     std::string type = "application/octet-stream") {
    HeldRequests& one = *held.emplace_back(std::make_unique<HeldRequests>(gates)).get();
    modrinth.server().on("GET", path, one.handler(std::move(content), std::move(type)));
    return one;
  }
  std::future<Answer> start(const std::string& command, json args) {
    return std::async(std::launch::async, [this, command, args] { return call(command, args); });
  }
  static json install_args(const std::string& id, const std::string& project,
                           const std::string& title = "") {
    return {{"instance", id}, {"source", "modrinth"}, {"project", project}, {"kind", "mod"},
            {"title", title}, {"icon", ""}};
  }
  static std::string forge_jar(const std::string& mod_id) {
    return test::zip_bytes(test::forge_jar("", mod_id, mod_id).entries);
  }
  static std::string loader_version(const std::string& loader) {
    return loader == "forge" ? "47.2.0" : "0.16.10";
  }
  static std::map<std::string, std::string> versions(const std::string& id) {
    std::map<std::string, std::string> found;
    for (const auto& [key, entry] : installed::load_content_ledger(id)) found[key] = entry.version;
    return found;
  }

  std::vector<std::unique_ptr<HeldRequests>> held;  // before the fake: it outlives the handlers
  test::ModrinthFake modrinth;
  json x10, y10, z10, z10f;
};

// The first job chose X 1.0 (and Z, which only 1.0 needs) from the ledger at
// its start; the other job recorded X before the first one's finish.
TEST_F(InstallsMeet, ADependencyNeverReplacesWhatAnotherInstallBroughtMeanwhile) {
  json pinned_x = install_args("", "XMODxxxx", "X Mod");
  pinned_x["version"] = "x09";
  struct Case {
    std::string what;
    bool fix;  // fix_dependencies for the y jar in place, else install_mod Y
    json other;
    Answer other_answer, answer;
    std::set<std::string> files;
    std::map<std::string, std::string> ledger;
  } cases[] = {
      {"install_mod beside the player's pick of X 0.9", false, pinned_x,
       {200, json({"x-0.9.jar"})}, {200, json({"y-1.0.jar"})},
       {"x-0.9.jar", "y-1.0.jar"}, {{"x-0.9.jar", "0.9"}, {"y-1.0.jar", "1.0"}}},
      {"install_mod beside another install that brought X 1.0 too", false,
       install_args("", "wmod"),
       {200, json({"w-1.0.0.jar", "x-1.0.jar", "zed-1.0.0.jar"})}, {200, json({"y-1.0.jar"})},
       {"w-1.0.0.jar", "x-1.0.jar", "y-1.0.jar", "zed-1.0.0.jar"},
       {{"w-1.0.0.jar", "1.0.0"}, {"x-1.0.jar", "1.0"}, {"y-1.0.jar", "1.0"},
        {"zed-1.0.0.jar", "1.0.0"}}},
      {"fix_dependencies beside the player's pick of X 0.9", true, pinned_x,
       {200, json({"x-0.9.jar"})},
       {200, json::parse(R"({"added":[],"unknown":[],"switched_off":[]})")},
       {"x-0.9.jar", "y-1.0.jar"}, {{"x-0.9.jar", "0.9"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = create_instance({.name = "Row " + std::to_string(++n)});
    ASSERT_FALSE(id.empty());
    const fs::path mods = *mc::game_dir(id) / "mods";
    if (c.fix) test::write_file(mods / "y-1.0.jar", test::fabric_jar("y", {"x"}));
    HeldRequests& download = c.fix ? hold(file_path(x10), 1, test::fabric_jar("x"))
                                   : hold(file_path(y10), 1, test::fabric_jar("y", {"x"}));

    auto first = c.fix ? start("fix_dependencies", {{"instance", id}})
                       : start("install_mod", install_args(id, "YMODyyyy", "Y Mod"));
    ASSERT_TRUE(download[0].wait_reached());
    json other = c.other;
    other["instance"] = id;
    EXPECT_EQ(call("install_mod", other), c.other_answer);
    download.open_all();

    EXPECT_EQ(first.get(), c.answer);
    EXPECT_EQ(test::tree(mods), c.files);  // no waiting download left either
    EXPECT_EQ(versions(id), c.ledger);
  }
}

// A and B download the file; A puts it in place; C takes A's file as in
// place and waits at its title lookup; B finishes, then C. B's copy holds the
// same bytes, so it is not renamed over the file C took.
TEST_F(InstallsMeet, InstallsOfOneVersionAtOnceAllAnswerItsFile) {
  const std::string id = create_instance();
  ASSERT_FALSE(id.empty());
  json p = modrinth.add_mod("pmod", "p");
  const std::string jar = test::fabric_jar("p");
  HeldRequests& downloads = hold(file_path(p), 2, jar);
  HeldRequests& lookup = hold("/v2/project/pmod", 1, R"({"id": "pmod", "title": "Title of pmod"})",
                              "application/json");
  const Answer installed{200, json({"p-1.0.0.jar"})};

  auto a = start("install_mod", install_args(id, "pmod", "Title of pmod"));
  ASSERT_TRUE(downloads[0].wait_reached());
  auto b = start("install_mod", install_args(id, "pmod", "Title of pmod"));
  ASSERT_TRUE(downloads[1].wait_reached());
  downloads[0].open();
  EXPECT_EQ(a.get(), installed);
  auto c = start("install_mod", install_args(id, "pmod"));
  ASSERT_TRUE(lookup[0].wait_reached());
  downloads[1].open();
  EXPECT_EQ(b.get(), installed);
  lookup[0].open();
  EXPECT_EQ(c.get(), installed);

  const fs::path mods = *mc::game_dir(id) / "mods";
  EXPECT_EQ(test::tree(mods), std::set<std::string>{"p-1.0.0.jar"});
  EXPECT_EQ(test::read_file(mods / "p-1.0.0.jar"), jar);
  EXPECT_EQ(versions(id), (std::map<std::string, std::string>{{"p-1.0.0.jar", "1.0.0"}}));
  EXPECT_EQ(installed::load_content_ledger(id)["p-1.0.0.jar"].title, "Title of pmod");
}

// x-0.9.jar, with X's mod id, where content.json names nothing: brought by a
// pack (packs record no origin), copied from a game folder by an import, or
// copied in by hand. An install that needs X brings no second copy; an
// install of X replaces that jar as it would an older recorded version.
TEST_F(InstallsMeet, AJarTheLedgerDoesNotNameIsAModTheInstanceHas) {
  struct Loader {
    std::string id;
    std::string copy;  // the bytes of x-0.9.jar
    std::string y_file;
    std::vector<std::string> x_brings;  // what an install of X answers
    std::map<std::string, std::string> x_ledger;
  } loaders[] = {
      {"fabric", test::fabric_jar("x", {"minecraft"}), "y-1.0.jar", {"x-1.0.jar", "zed-1.0.0.jar"},
       {{"x-1.0.jar", "1.0"}, {"zed-1.0.0.jar", "1.0.0"}}},
      {"forge", forge_jar("x"), "y-forge-1.0.jar", {"x-forge-1.0.jar"},
       {{"x-forge-1.0.jar", "1.0"}}},
  };
  enum class Road { pack, import, by_hand };
  const std::pair<Road, const char*> roads[] = {
      {Road::pack, "a pack's"}, {Road::import, "an import's"}, {Road::by_hand, "copied in"}};
  int n = 0;
  for (const auto& loader : loaders)
    for (const auto& [road, road_name] : roads)
      for (bool requested : {false, true}) {
        SCOPED_TRACE(loader.id + ", " + road_name + " x-0.9.jar, install_mod " +
                     (requested ? "X" : "Y, which needs X"));
        const std::string name = "Row " + std::to_string(++n);
        std::string id;
        if (road == Road::pack) {
          const std::string loader_key = loader.id == "forge" ? "forge" : "fabric-loader";
          auto served = modrinth.server().serve_file("/packs/" + std::to_string(n) + "/x-0.9.jar",
                                                     loader.copy);
          json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"name", name},
                        {"files", {{{"path", "mods/x-0.9.jar"},
                                    {"hashes", {{"sha1", served.sha1}}},
                                    {"downloads", {"https://cdn.modrinth.com" + served.path}},
                                    {"fileSize", served.size}}}},
                        {"dependencies", {{"minecraft", "1.20.1"},
                                          {loader_key, loader_version(loader.id)}}}};
          auto [status, made] = test::post_bytes(port_, "import_mrpack", test::mrpack_bytes(index));
          ASSERT_EQ(status, 200) << made.dump();
          id = made["instance"]["id"];
        } else if (road == Road::import) {
          const fs::path game = env.root() / ("game " + std::to_string(n));
          test::write_file(game / "options.txt", "fov:70");
          test::write_file(game / "mods" / "x-0.9.jar", loader.copy);
          const json args = {{"path", game.string()},     {"name", name},
                             {"version", "1.20.1"},         {"loader", loader.id},
                             {"loaderVersion", loader_version(loader.id)}};
          auto [status, made] = call("import_instance", args);
          ASSERT_EQ(status, 200) << made.dump();
          id = made["id"];
        } else {
          id = create_instance(
              {.name = name, .loader = loader.id, .loader_version = loader_version(loader.id)});
          ASSERT_FALSE(id.empty());
          test::write_file(*mc::game_dir(id) / "mods" / "x-0.9.jar", loader.copy);
        }
        const fs::path mods = *mc::game_dir(id) / "mods";
        ASSERT_EQ(test::tree(mods), std::set<std::string>{"x-0.9.jar"});
        ASSERT_TRUE(installed::load_content_ledger(id).empty());

        if (requested) {
          EXPECT_EQ(call("install_mod", install_args(id, "XMODxxxx", "X Mod")),
                    Answer(200, json(loader.x_brings)));
          EXPECT_EQ(test::tree(mods),
                    std::set<std::string>(loader.x_brings.begin(), loader.x_brings.end()));
          EXPECT_EQ(versions(id), loader.x_ledger);
        } else {
          EXPECT_EQ(call("install_mod", install_args(id, "YMODyyyy", "Y Mod")),
                    Answer(200, json({loader.y_file})));
          EXPECT_EQ(test::tree(mods), (std::set<std::string>{"x-0.9.jar", loader.y_file}));
          EXPECT_EQ(versions(id), (std::map<std::string, std::string>{{loader.y_file, "1.0"}}));
        }
      }
}

// Z needs X, which was there when Z's install began and so was left out;
// while Z downloads, X goes. Z's install then fails and keeps nothing, as
// if it had come after the removal and failed there; an install that brought X
// back meanwhile lets it end.
TEST_F(InstallsMeet, ADependencyLeftOutAtTheStartIsLookedAtAgainAtTheFinish) {
  const std::string recorded_gone =
      "Couldn't install it: X Mod, which it needs, was removed in the meantime. Try again.";
  const std::string provided_gone =
      "Couldn't install it: the mod that provided x, which it needs, was removed or switched off "
      "in the meantime. Try again.";
  struct Step {
    std::string command;
    json args;  // the instance's id is added
    Answer answer;
  };
  struct Case {
    std::string what;
    std::string loader;
    bool recorded;  // X installed before, else x-0.9.jar copied in
    std::vector<Step> meanwhile;
    Answer answer;
    std::set<std::string> files;
    std::map<std::string, std::string> ledger;
  };
  const json remove_x = {{"kind", "mod"}, {"file", "x-1.0.jar"}};
  const json remove_copy = {{"kind", "mod"}, {"file", "x-0.9.jar"}};
  const Answer done{200, nullptr};
  const std::map<std::string, std::string> zed_only{{"zed-1.0.0.jar", "1.0.0"}};
  const Case cases[] = {
      {"recorded X removed", "fabric", true, {{"remove_mod", remove_x, done}},
       {400, json(recorded_gone)}, {"zed-1.0.0.jar"}, zed_only},
      {"recorded X removed, then fix_dependencies", "fabric", true,
       {{"remove_mod", remove_x, done},
        {"fix_dependencies", json::object(),
         {200, json::parse(R"({"added":[],"unknown":[],"switched_off":[]})")}}},
       {400, json(recorded_gone)}, {"zed-1.0.0.jar"}, zed_only},
      {"recorded X removed, then brought back by W", "fabric", true,
       {{"remove_mod", remove_x, done},
        {"install_mod", install_args("", "wmod"), {200, json({"w-1.0.0.jar", "x-1.0.jar"})}}},
       {200, json({"z-1.0.jar"})},
       {"w-1.0.0.jar", "x-1.0.jar", "z-1.0.jar", "zed-1.0.0.jar"},
       {{"w-1.0.0.jar", "1.0.0"}, {"x-1.0.jar", "1.0"}, {"z-1.0.jar", "1.0"},
        {"zed-1.0.0.jar", "1.0.0"}}},
      {"recorded X removed, on Forge", "forge", true,
       {{"remove_mod", {{"kind", "mod"}, {"file", "x-forge-1.0.jar"}}, done}},
       {400, json(recorded_gone)}, {}, {}},
      {"the copy of X removed", "fabric", false, {{"remove_mod", remove_copy, done}},
       {400, json(provided_gone)}, {}, {}},
      {"the copy of X switched off", "fabric", false, {{"toggle_mod", remove_copy, done}},
       {400, json(provided_gone)}, {"x-0.9.jar.disabled"}, {}},
      {"the copy of X removed, on Forge", "forge", false, {{"remove_mod", remove_copy, done}},
       {400, json(provided_gone)}, {}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = create_instance({.name = "Held " + std::to_string(++n),
                                            .loader = c.loader,
                                            .loader_version = loader_version(c.loader)});
    ASSERT_FALSE(id.empty());
    const fs::path mods = *mc::game_dir(id) / "mods";
    if (c.recorded)
      ASSERT_EQ(call("install_mod", install_args(id, "XMODxxxx", "X Mod")).first, 200);
    else
      test::write_file(mods / "x-0.9.jar",
                       c.loader == "forge" ? forge_jar("x") : test::fabric_jar("x", {"minecraft"}));
    const bool forge = c.loader == "forge";
    HeldRequests& download = hold(file_path(forge ? z10f : z10), 1,
                                  forge ? forge_jar("z") : test::fabric_jar("z", {"x"}));

    auto installing = start("install_mod", install_args(id, "ZMODzzzz", "Z Mod"));
    ASSERT_TRUE(download[0].wait_reached());
    for (const auto& step : c.meanwhile) {
      json args = step.args;
      args["instance"] = id;
      EXPECT_EQ(call(step.command, args), step.answer) << step.command;
    }
    download.open_all();

    EXPECT_EQ(installing.get(), c.answer);
    EXPECT_EQ(test::tree(mods), c.files);  // no waiting download left either
    EXPECT_EQ(versions(id), c.ledger);
  }
}

}  // namespace
}  // namespace cv
