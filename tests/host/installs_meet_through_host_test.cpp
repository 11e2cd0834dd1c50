// Installs that meet on one instance, over HTTP through the loopback test
// host: the first is held at a download of its fake while another install
// finishes, and both end as one serial order would. A dependency chosen at
// the start never replaces what the player picked meanwhile, and installs of
// one version at once all answer its file.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "fakes/modrinth.hpp"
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
  }
  void TearDown() override {
    for (auto& one : held) one->open_all();  // a failed test leaves no handler waiting
    HostCase::TearDown();
    net::set_retry_sleep(nullptr);
    net::clear_routes();
  }

  json add(const std::string& project, const std::string& id, const std::string& number,
           const std::string& file, const std::string& content,
           const std::vector<std::string>& needs) {
    test::CatalogueVersion version{.id = id, .project_id = project, .version_number = number,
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
  static std::map<std::string, std::string> versions(const std::string& id) {
    std::map<std::string, std::string> found;
    for (const auto& [key, entry] : installed::load_content_ledger(id)) found[key] = entry.version;
    return found;
  }

  std::vector<std::unique_ptr<HeldRequests>> held;  // before the fake: it outlives the handlers
  test::ModrinthFake modrinth;
  json x10, y10;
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

}  // namespace
}  // namespace cv
