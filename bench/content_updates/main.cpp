// check_updates on an instance of 300 mods (about 300 MiB, 64 KiB to 2 MiB
// each) against the Modrinth fake, which knows every file by its SHA-1 and
// offers a newer version of each, set against "sha1sum" over the same files.
// Run by hand; prints the first run (which also identifies every file and
// writes the ledger) and the best of three later runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "installed/commands.hpp"
#include "fakes/modrinth.hpp"
#include "installed/updates.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "net/http.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kMods = 300;
constexpr int kRuns = 3;

double timed(const std::function<bool()>& run) {
  auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

std::string id_of(int i) {
  char id[9];
  std::snprintf(id, sizeof id, "P%07d", i);
  return id;
}

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("cv-bench-updates-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  cv::reset_paths_for_tests();
  if (!cv::mc::save_instance({.id = "Bench", .name = "Bench", .version = "1.20.1", .loader = "fabric"})) {
    std::fprintf(stderr, "no instance\n");
    return 1;
  }
  cv::test::ModrinthFake modrinth;
  modrinth.route();

  const fs::path mods = *cv::mc::game_dir("Bench") / "mods";
  fs::create_directories(mods);
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::size_t> size(64 << 10, 2 << 20);
  std::uint64_t total = 0;
  for (int i = 0; i < kMods; ++i) {
    const std::string project = id_of(i);
    std::string bytes(size(rng), '\0');
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      std::uint64_t r = rng();
      std::memcpy(bytes.data() + at, &r, std::min<std::size_t>(8, bytes.size() - at));
    }
    std::ofstream(mods / (project + "-1.0.jar"), std::ios::binary) << bytes;
    total += bytes.size();
    modrinth.add_project({.id = project, .slug = "mod-" + std::to_string(i), .title = "Mod " + std::to_string(i)});
    // The newer version is served; the installed one is known by its hash only.
    cv::json newer = modrinth.add_version({.id = project + "b", .project_id = project,
                                           .version_number = "2.0",
                                           .files = {{.filename = project + "-2.0.jar", .content = project}},
                                           .date_published = "2024-06-01T00:00:00Z",
                                           .changelog = "Faster."});
    const std::string sha1 = cv::sha1_hex(cv::as_bytes(bytes));
    modrinth.set_hash_version(sha1, {{"id", project + "a"}, {"project_id", project},
                                     {"version_number", "1.0"}, {"version_type", "release"},
                                     {"date_published", "2024-01-01T00:00:00Z"}});
    modrinth.set_update_version(sha1, newer);
  }
  std::printf("instance: %d mods, %.1f MiB\n", kMods, total / 1048576.0);

  std::size_t offered = 0;
  auto check = [&] {
    auto found = cv::installed::check_updates("Bench");
    if (found) offered = found->size();
    return found.has_value();
  };
  double first = timed(check);
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, timed(check));
  const std::string command = "cd '" + mods.string() + "' && sha1sum * > /dev/null";
  double tool = 1e9;
  for (int i = 0; i < kRuns; ++i)
    tool = std::min(tool, timed([&] { return std::system(command.c_str()) == 0; }));
  std::printf("check_updates first %.2f s, best %.2f s (%zu updates)   sha1sum %.2f s\n", first, best,
              offered, tool);
  cv::net::clear_routes();
  fs::remove_all(root);
  return 0;
}
