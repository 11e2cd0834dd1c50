// The game-file check against a loopback mirror holding one version of
// realistic shape: a cold install into an empty data folder, then warm checks
// with everything present. Run by hand; prints the times and files per second.
// With "system-ca" the client trusts the system's bundle with the test CA
// appended, as on a player's machine, and the curl tool fetches the same files
// with that bundle for comparison.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "../curl_race.hpp"
#include "fakes/game_mirror.hpp"
#include "base/digest.hpp"
#include "base/events.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "mc/game_files.hpp"
#include "net/http.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

// Publishes one version with generated assets and runtime on local servers, then times
// check_game_files on empty data folders and again on the last one it filled. An event sink notes
// the total reported when the download stage begins; main reads it as the file count after a cold
// run and requires it to be zero after a warm one. The sink therefore has to be set before the
// first check, and the last cold folder has to outlive the cold loop. The optional curl comparison
// comes last, because its list of URLs is taken from the requests the servers have recorded by
// then.
constexpr int kColdRuns = 3;
constexpr int kWarmRuns = 5;

// Sizes spread evenly on a log scale between 1 and 200 KiB, as real game files lean small.
std::size_t file_size(std::mt19937_64& rng) {
  // Half the sizes fall below the geometric mean of the bounds, about 14 KiB.
  std::uniform_real_distribution<double> exponent(std::log(1024.0), std::log(200.0 * 1024));
  return static_cast<std::size_t>(std::exp(exponent(rng)));
}

cv::json asset_index(std::mt19937_64& rng, int objects) {
  cv::json index{{"objects", cv::json::object()}};
  for (int i = 0; i < objects; ++i) {
    std::string name = "minecraft/sounds/bench/" + std::to_string(i) + ".ogg";
    // The hash is taken from the name, not from any content, so each object gets a distinct hash
    // without a file being made for it. The size is drawn independently.
    index["objects"][name] = {{"hash", cv::sha1_hex(cv::as_bytes(name))}, {"size", file_size(rng)}};
  }
  return index;
}

// Adds files to the members of script_runtime, spread over twenty folders: number 23 becomes
// lib/part3/file23.
std::vector<cv::test::RuntimeMember> runtime(std::mt19937_64& rng, int files) {
  auto members = cv::test::script_runtime();
  for (int i = 0; i < files; ++i)
    members.push_back({.path = "lib/part" + std::to_string(i % 20) + "/file" + std::to_string(i),
                       .content = cv::test::filler("rt" + std::to_string(i), file_size(rng))});
  return members;
}

// The variable is set before the paths are reset, and the change holds for the whole process until
// the next call.
void use_data_folder(const fs::path& folder) {
  fs::create_directories(folder);
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  cv::reset_paths_for_tests();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every file the mirror was asked for, once, by its full address.
std::vector<std::string> asked_urls(std::initializer_list<const cv::test::FakeServer*> servers) {
  std::set<std::string> urls;
  for (const auto* server : servers)
    for (const auto& r : server->requests())
      urls.insert("https://" + r.header("Host") + r.path + (r.query.empty() ? "" : "?" + r.query));
  return {urls.begin(), urls.end()};
}

}  // namespace

int main(int argc, char** argv) {
  bool system_ca = argc > 1 && std::string(argv[1]) == "system-ca";
  fs::path root = fs::temp_directory_path() / ("cv-bench-game-" + std::to_string(::getpid()));
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  std::atomic<std::uint64_t> total{0};
  // Only the event with done at 0 is used, so total is the size of the whole stage. Nothing else
  // writes total: it keeps its last value until another such event arrives.
  cv::set_event_sink([&](std::string_view event, const cv::ordered_json& p) {
    if (event == "progress" && p["stage"] == "Downloading game files" && p["done"] == 0)
      total = p["total"].get<std::uint64_t>();
  });

  std::mt19937_64 rng(42);
  // Applies only to servers made afterwards, so it has to precede the mirror.
  if (system_ca) cv::bench::keep_connections_for_curl();
  cv::test::GameMirror mirror;
  mirror.route();
  fs::path bundle = root / "bundle.pem";
  if (system_ca) {
    // Opening the bundle for writing does not create folders, so root must exist first.
    fs::create_directories(root);
    if (!cv::bench::write_system_bundle(bundle)) {
      std::fprintf(stderr, "cannot read %s\n", cv::bench::kSystemBundle);
      return 1;
    }
    cv::net::set_test_ca_file(bundle.string());
    std::printf("trusting %s with the test CA appended (%d certificates)\n",
                cv::bench::kSystemBundle, cv::bench::certificates_in(bundle));
  }
  auto document = cv::read_json_file(fs::path(CV_FIXTURES_DIR) / "versions" / "1.12.2.json");
  if (!document) {
    std::fprintf(stderr, "fixture versions/1.12.2.json is missing\n");
    return 1;
  }
  (*document)["javaVersion"]["component"] = "java-runtime-gamma";
  mirror.publish_version(*document, asset_index(rng, 3500),
                         {.jar_size = 20u << 20, .runtime = runtime(rng, 500)});
  // The counts in this text are fixed; change them together with the arguments of publish_version
  // above.
  std::printf(
      "mirror: 1.12.2 with 39 library entries, 3500 asset objects of 1-200 KiB, a 20 MiB jar, "
      "a runtime of 505 files\n");

  std::vector<double> cold, warm, cold_cpu;
  std::uint64_t downloaded = 0;
  for (int run = 0; run < kColdRuns; ++run) {
    fs::path data = root / ("cold-" + std::to_string(run));
    // A new folder for each run, so nothing from an earlier install is found.
    use_data_folder(data);
    // Cold as after a start: no connection of the last run to reuse.
    cv::net::http_client().close_idle_connections();
    auto start = std::chrono::steady_clock::now();
    // std::clock counts processor time of the whole process, all threads together, so it takes in
    // the mirror's work and can exceed the elapsed time: four threads busy for one second give 4
    // CPU s.
    std::clock_t cpu_start = std::clock();
    auto files =
        cv::mc::check_game_files("bench", "1.12.2", cv::mc::host_profile(), cv::load_settings());
    cold.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    cold_cpu.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    if (!files) {
      std::fprintf(stderr, "cold install failed: %s\n", files.error().message.c_str());
      return 1;
    }
    downloaded = total;
    // Runs 0 and 1 are deleted to free space; run 2 stays, and the data folder still points at it
    // for the warm checks.
    if (run + 1 < kColdRuns) fs::remove_all(data);
  }
  std::size_t checked = 0;
  for (int run = 0; run < kWarmRuns; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto files =
        cv::mc::check_game_files("bench", "1.12.2", cv::mc::host_profile(), cv::load_settings());
    warm.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    // total still holds the cold run's count when the warm loop begins, so this passes only once a
    // check has reported a download stage with a total of 0.
    if (!files || total != 0) {
      std::fprintf(stderr, "warm check failed or downloaded\n");
      return 1;
    }
    // A warm check downloads nothing and so gives no count of its own; the last cold run's count
    // is used for its files per second.
    checked = downloaded;
  }

  for (std::size_t i = 0; i < cold.size(); ++i)
    std::printf("cold install  %7.3f s, %6.2f CPU s (the mirror's included)\n", cold[i], cold_cpu[i]);
  for (double s : warm) std::printf("warm check    %7.3f s\n", s);
  std::printf("cold median %.3f s: %.0f files/s (%llu files)\n", median(cold),
              downloaded / median(cold), static_cast<unsigned long long>(downloaded));
  std::printf("warm median %.3f s: %.0f files/s checked\n", median(warm), checked / median(warm));

  // Releases the client's idle connections to the mirror before curl is timed against it.
  cv::net::http_client().close_idle_connections();

  if (system_ca) {
    auto urls = asked_urls({&mirror.meta.server(), &mirror.content.server(), &mirror.runtime.server()});
    // Five host names lead to three servers: the library and asset hosts share one port, the
    // listing and data hosts another.
    std::map<std::string, std::uint16_t> routes = {
        {cv::test::kMetaHost, mirror.meta.server().port()},
        {cv::test::kLibraryHost, mirror.content.server().port()},
        {cv::test::kAssetHost, mirror.content.server().port()},
        {cv::test::kListingHost, mirror.runtime.server().port()},
        {cv::test::kDataHost, mirror.runtime.server().port()}};
    std::vector<double> tool;
    for (int run = 0; run < kColdRuns; ++run) {
      // run_curl empties its work folder first, so each repeat fetches every file again.
      double s = cv::bench::run_curl(urls, routes, bundle, root / "curl");
      if (s < 0) return 1;
      tool.push_back(s);
      std::printf("curl --parallel-max 48 --cacert bundle  %7.3f s (%zu files)\n", s, urls.size());
    }
    // Here a ratio below 1 means the cold install was quicker: 1.5 s against 2.0 s prints 0.75.
    std::printf("curl median %.3f s; ratio (cold install / curl): %.2f\n", median(tool),
                median(cold) / median(tool));
  }
  fs::remove_all(root);
  return 0;
}
