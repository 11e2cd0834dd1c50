// corvane-test-fakes: the web services' fakes in a process of their own, for
// browser tests that run corvane-test-host against them: the game's servers
// and mirror with the stand-in game as Minecraft 1.20.1, the sign-in services,
// the loader sites, a small Modrinth catalogue (with a mod whose download is
// held) and the Corvane service. Its
// first line on standard output is one JSON object:
//   {"routes": ["HOST=127.0.0.1:PORT", ...], "ca_file": PEM, "client_id": ID}
// whose parts are the test host's --route, --ca-file and --client-id. It
// serves until its standard input ends. Each line read there queues the
// sign-in fake's next token answer: "grant", "pending", "slow_down",
// "declined" or "expired" (pending until told otherwise), or lets a held
// download go: "open NAME" or "fail NAME" (see HeldDownloads).
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/corvane_service.hpp"
#include "fakes/fake_game.hpp"
#include "fakes/game_mirror.hpp"
#include "fakes/loader_sites.hpp"
#include "fakes/modrinth.hpp"
#include "fakes/sign_in_services.hpp"
#include "fakes/test_ca.hpp"
#include "support/files.hpp"

namespace {

using cv::test::SignInServices;
using cv::test::fixture;

bool queue_answer(SignInServices& sign_in, const std::string& word) {
  if (word == "grant") sign_in.queue_token(sign_in.grant());
  else if (word == "pending") sign_in.queue_token(SignInServices::pending());
  else if (word == "slow_down") sign_in.queue_token(SignInServices::slow_down());
  else if (word == "declined") sign_in.queue_token(SignInServices::declined());
  else if (word == "expired") sign_in.queue_token(SignInServices::expired());
  else return false;
  return true;
}

// The mods page's catalogue: every search finds Alpha; Alpha's version needs
// Bravo, whose jar asks for cloth-config2, which only the dependency fixer finds.
void stock_catalogue(cv::test::ModrinthFake& modrinth) {
  modrinth.add_mod("alpha", "alpha", {"bravo"});
  modrinth.add_mod("bravo", "bravo", {}, {"cloth-config2"});
  modrinth.add_project({.id = "ClothCfg", .slug = "cloth-config", .title = "Cloth Config"});
  modrinth.add_version({.id = "cloth1", .project_id = "ClothCfg", .version_number = "15",
                        .files = {{.filename = "cloth-config-15.jar",
                                   .content = cv::test::fabric_jar("cloth-config2")}}});
  modrinth.set_search_answer(nlohmann::json::parse(R"({"total_hits": 1, "hits": [{"project_id": "alpha",
      "slug": "alpha-slug", "project_type": "mod", "title": "Alpha", "author": "someone",
      "description": "The first mod.", "downloads": 12345, "date_modified": "2026-02-01T00:00:00Z",
      "display_categories": ["utility"]}]})"));
}

// Downloads a browser test holds, so a job stays mid-way with its instance
// marked: GET https://cdn.modrinth.com/data/held/NAME waits until "open NAME"
// (answered "held NAME" and a newline) or "fail NAME" (404) is read, or the
// input ends. Each name is answered once told, for every later request too.
class HeldDownloads {
 public:
  static std::string body(const std::string& name) { return "held " + name + "\n"; }

  void serve(cv::test::ModrinthFake& modrinth) {
    modrinth.server().on_prefix("GET", kPrefix, [this](const httplib::Request& request,
                                                       httplib::Response& response) {
      const std::string name = request.path.substr(std::string(kPrefix).size());
      std::unique_lock lock(mutex_);
      // Bounded, so a test that never lets go fails instead of hanging.
      changed_.wait_for(lock, std::chrono::minutes(2), [&] { return ended_ || told_.contains(name); });
      auto told = told_.find(name);
      if (told != told_.end() && told->second) response.set_content(body(name), "application/octet-stream");
      else response.status = 404;
    });
  }

  // False when the line is no word of these.
  bool take(const std::string& line) {
    for (const auto& [word, open] : {std::pair{"open ", true}, std::pair{"fail ", false}}) {
      if (!line.starts_with(word)) continue;
      std::lock_guard lock(mutex_);
      told_[line.substr(std::string(word).size())] = open;
      changed_.notify_all();
      return true;
    }
    return false;
  }

  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr const char* kPrefix = "/data/held/";
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, bool> told_;  // name -> open
  bool ended_ = false;
};

// A mod whose one file is the held download "slow", so its install stays
// mid-way until the test lets it go. No search finds it: a page's search is
// answered in its place.
void stock_slow_mod(cv::test::ModrinthFake& modrinth) {
  modrinth.add_project({.id = "slow", .slug = "slow", .title = "Slow"});
  nlohmann::json version = modrinth.add_version(
      {.id = "slow1", .project_id = "slow", .version_number = "1.0",
       .files = {{.filename = "slow-1.0.jar", .content = HeldDownloads::body("slow")}}});
  version["files"][0]["url"] = "https://cdn.modrinth.com/data/held/slow";
  modrinth.answer("/v2/project/slow/version", 200, nlohmann::json::array({version}).dump());
}

// A share code whose instance, "Friday" for Minecraft 1.20.1 on Fabric,
// holds one file: the held download "friday".
void stock_shares(cv::test::CorvaneService& service) {
  const cv::test::FakeFile file = cv::test::make_file("friday", HeldDownloads::body("friday"));
  nlohmann::json manifest = {
      {"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1"}, {"name", "Friday"},
      {"files", {{{"path", "config/friday.txt"}, {"hashes", {{"sha1", file.sha1}}},
                  {"downloads", {"https://cdn.modrinth.com/data/held/friday"}},
                  {"fileSize", file.size}}}},
      {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}}}};
  service.set_share("FRIDAY", {{"manifest", manifest}, {"from", "Bea"}});
}

}  // namespace

int main() {
  // Before the servers: it outlives their handlers.
  HeldDownloads held;
  cv::test::GameMirror mirror;
  cv::test::SignInServices sign_in;
  cv::test::LoaderSites loaders;
  cv::test::ModrinthFake modrinth;
  mirror.route();
  sign_in.route();
  loaders.route();
  modrinth.route();
  cv::test::CorvaneService service;
  service.route();
  stock_catalogue(modrinth);
  stock_slow_mod(modrinth);
  held.serve(modrinth);
  stock_shares(service);

  mirror.publish_version(fixture("versions/1.20.1.json"), fixture("assets/1.12.trimmed.json"),
                         {.jar = cv::test::fake_game_jar()});
  mirror.meta.set_latest("1.20.1", "");
  loaders.serve_loader_list(false, "1.20.1",
                            R"([{"loader": {"version": "0.16.10"}}, {"loader": {"version": "0.15.11"}}])");
  // One second between polls, the least the launcher waits. The servers run
  // already: queue_token's lock hands the change to them.
  sign_in.device_answer.body =
      R"({"user_code":"ABCD-EFGH","device_code":")" + sign_in.device_code +
      R"(","verification_uri":"https://www.microsoft.com/link","expires_in":900,"interval":1})";
  sign_in.queue_token(SignInServices::pending());

  nlohmann::json routes = nlohmann::json::array();
  for (const auto& [host, port] : cv::test::routed_hosts())
    routes.push_back(host + "=127.0.0.1:" + std::to_string(port));
  std::cout << nlohmann::json{{"routes", routes},
                              {"ca_file", cv::test::test_ca_file().string()},
                              {"client_id", cv::test::kTestClientId}}
                   .dump()
            << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!held.take(line) && !queue_answer(sign_in, line))
      std::cerr << "corvane-test-fakes: no answer called " << line << "\n";
  }
  held.end();
  return 0;
}
