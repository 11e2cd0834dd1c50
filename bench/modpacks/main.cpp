// Modpacks against the command-line tools. The shared 226-file index (its
// real sizes, 444 MB, random bytes) served over HTTPS from a loopback mirror
// of the catalogue's file host: install_mrpack_file against
// "curl --parallel --parallel-max 48" followed by sha1sum on the same files;
// then the export of that instance, once with every file recognised by the
// catalogue (index only) and once with none (every file an override), the
// latter against "zip -r -6 -q". Run by hand; best of three for each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "packs/commands.hpp"
#include "../curl_race.hpp"
#include "fakes/modrinth.hpp"
#include "fakes/test_ca.hpp"
#include "base/paths.hpp"
#include "base/settings.hpp"
#include "mc/instance.hpp"
#include "net/http.hpp"
#include "packs/export.hpp"
#include "packs/install.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kRuns = 3;

// Only run is timed; reset comes before each round, the first included, and must cope with having
// nothing to clear. A failed run ends the series at once with -1, which no real time can equal.
double best_of(const std::function<bool()>& run, const std::function<void()>& reset) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    reset();
    auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Callers pass the mib of the original files, not of any archive written, so the rates of all rows
// share one basis.
void print(const char* who, double seconds, double mib) {
  std::printf("%-34s %7.3f s  %8.1f MiB/s\n", who, seconds, mib / seconds);
}

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("cv-bench-packs-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  // Both variables must be set before this call and the settings saved after it, so that the
  // benchmark works in its own folder under root.
  cv::reset_paths_for_tests();
  cv::Settings settings;
  settings.client_everywhere = false;
  (void)cv::save_settings(settings);

  std::ifstream in(std::string(CV_SOURCE_DIR) +
                   "/tests/fixtures/modpacks/janstechpack-forge-1.20.1.modrinth.index.json");
  std::stringstream text;
  text << in.rdbuf();
  cv::json index = cv::json::parse(text.str());

  cv::bench::keep_connections_for_curl();
  cv::test::ModrinthFake mirror;
  mirror.route();
  std::mt19937_64 rng(42);
  cv::test::CatalogueVersion all{.id = "all", .project_id = "bench"};
  double mib = 0;
  // Each file keeps its size from the index but gets random content. The files are added in index
  // order, which the pairing by position further down relies on.
  for (auto& file : index["files"]) {
    // Plain names: the tool reads brackets and spaces in an address as its own syntax.
    std::string name = "file-" + std::to_string(all.files.size()) + ".jar";
    all.files.push_back({.filename = name,
                         .content = cv::bench::random_bytes(rng, file["fileSize"].get<std::size_t>()),
                         .primary = false});
    mib += file["fileSize"].get<double>() / 1048576.0;
  }
  cv::json served = mirror.add_version(all);
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < index["files"].size(); ++i) {
    auto& file = index["files"][i];
    // The pack must point at the mirror, and the fixture's sha1 cannot match random bytes, so both
    // come from the version the mirror serves.
    file["downloads"] = {served["files"][i]["url"]};
    file["hashes"]["sha1"] = served["files"][i]["hashes"]["sha1"];
    urls.push_back(served["files"][i]["url"]);
  }
  fs::path pack = root / "bench.mrpack";
  // The temporary stream closes at the end of this statement, so the pack is fully written before
  // the first install reads it.
  std::ofstream(pack, std::ios::binary) << cv::test::mrpack_bytes(index);
  std::printf("%zu files, %.1f MiB, from %s over HTTPS\n", urls.size(), mib,
              mirror.server().base_url().c_str());

  std::string instance;
  double ours = best_of(
      [&] {
        auto done = cv::packs::install_mrpack_file("Bench", pack);
        if (!done) std::fprintf(stderr, "install failed: %s\n", done.error().message.c_str());
        if (done) instance = done->instance.id;
        return done.has_value();
      },
      [&] {
        // The id comes from the round before, so the first round removes nothing and the last
        // round's instance survives for the exports below.
        if (!instance.empty()) fs::remove_all(*cv::instance_dir(instance));
        // Idle connections are closed so that a round cannot gain by reusing those of the one
        // before.
        cv::net::http_client().close_idle_connections();
      });
  if (ours < 0) return 1;
  print("install_mrpack_file", ours, mib);

  std::map<std::string, std::uint16_t> routes{{cv::test::kModrinthCdnHost, mirror.server().port()}};
  double tool = best_of(
      [&] {
        auto curl = cv::bench::run_curl(urls, routes, cv::test::test_ca_file(), root / "curl");
        if (curl < 0) return false;
        // The checksums run inside the timed part and their time counts towards the tools. The &&
        // makes a failed cd fail the round too.
        std::string sums = "cd '" + (root / "curl" / "out").string() + "' && sha1sum * > /dev/null";
        return std::system(sums.c_str()) == 0;
      },
      [] {});
  if (tool < 0) return 1;
  print("curl --parallel-max 48 + sha1sum", tool, mib);
  std::printf("ratio (tools / install): %.2f\n", tool / ours);

  auto downloads = root / "home" / "Downloads";
  auto export_run = [&] {
    auto path = cv::packs::export_mrpack(instance, false);
    if (!path) std::fprintf(stderr, "export failed: %s\n", path.error().message.c_str());
    return path.has_value();
  };
  // remove_all accepts a folder that does not exist, so this also works before the first export.
  auto clear_downloads = [&] { fs::remove_all(downloads); };
  double recognised = best_of(export_run, clear_downloads);
  print("export_mrpack (all recognised)", recognised, mib);
  // An empty object matches no file, so from here on every file becomes an override. This must
  // stay after the recognised export has been timed.
  mirror.answer("/v2/version_files", 200, "{}");
  double overrides = best_of(export_run, clear_downloads);
  print("export_mrpack (all overrides)", overrides, mib);
  fs::path game = *cv::mc::game_dir(instance);
  std::string zip = "cd '" + game.string() + "' && zip -r -6 -q '" + (root / "tool.zip").string() +
                    "' mods";
  // zip updates an archive that already exists, so the old one is removed before each round to
  // make it start from nothing.
  double zipped = best_of([&] { return std::system(zip.c_str()) == 0; },
                          [&] { fs::remove(root / "tool.zip"); });
  print("zip -r -6 -q", zipped, mib);
  // Tool time over export time: 2.00 would mean the export took half as long as zip.
  std::printf("ratio (zip / export with overrides): %.2f\n", zipped / overrides);

  std::error_code ec;
  // With an error code passed in, a failed cleanup does not throw, and the benchmark still exits
  // with 0.
  fs::remove_all(root, ec);
  return 0;
}
