// Installs beside a world's backup and another instance's work: N mod
// installs (70 unless the first argument says otherwise: more than the task
// pool has threads) sent together into an instance whose large world (about
// 192 MiB, half of each file noise) the first of them zips, and check_updates
// of another instance of 40 mods sent while that zip runs. Each runs on the
// task pool as a command does, against the Modrinth fake. Run by hand; prints
// the check's time alone (best of three) and beside the installs, and how
// long the installs took: all but the last to answer (the one that zips),
// and all.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "fakes/modrinth.hpp"
#include "installed/commands.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "mods/install.hpp"
#include "net/http.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kRuns = 3;
constexpr int kOtherMods = 40;

// Half noise, half repeated text, as region files compress.
void write_noise(const fs::path& file, std::size_t size, std::mt19937_64& rng) {
  fs::create_directories(file.parent_path());
  std::string bytes;
  bytes.reserve(size);
  std::uniform_int_distribution<int> byte(0, 255);
  std::generate_n(std::back_inserter(bytes), size / 2, [&] { return char(byte(rng)); });
  while (bytes.size() < size) bytes += "minecraft:stone minecraft:dirt minecraft:grass_block ";
  bytes.resize(size);
  std::ofstream(file, std::ios::binary) << bytes;
}

// 192 region files of 1 MiB.
void make_world(const fs::path& world, std::mt19937_64& rng) {
  write_noise(world / "level.dat", 4096, rng);
  for (int i = 0; i < 192; ++i)
    write_noise(world / "region" / ("r." + std::to_string(i) + ".0.mca"), 1 << 20, rng);
}

bool make_instance(const std::string& id) {
  return cv::mc::save_instance(
             {.id = id, .name = id, .version = "1.20.1", .loader = "fabric"})
      .has_value();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// As the page's command: on the task pool, awaited.
double check_other() {
  auto start = std::chrono::steady_clock::now();
  if (!cv::start_task([] { return cv::installed::check_updates("Other").has_value(); }).get()) {
    std::fprintf(stderr, "the check failed\n");
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int installs =
      argc > 1 ? std::max(1, std::atoi(argv[1])) : static_cast<int>(cv::kTaskPoolCap) + 6;
  fs::path root = fs::temp_directory_path() / ("cv-bench-waits-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  cv::reset_paths_for_tests();
  if (!make_instance("Busy") || !make_instance("Other")) {
    std::fprintf(stderr, "no instance\n");
    return 1;
  }
  cv::test::ModrinthFake modrinth;
  modrinth.route();
  std::mt19937_64 rng(11);
  make_world(*cv::mc::game_dir("Busy") / "saves" / "World", rng);
  for (int i = 0; i < kOtherMods; ++i)
    write_noise(*cv::mc::game_dir("Other") / "mods" / ("own-" + std::to_string(i) + ".jar"),
                256 << 10, rng);
  for (int i = 0; i < installs; ++i)
    modrinth.add_mod("busy" + std::to_string(i), "busy" + std::to_string(i));

  double alone = 1e9;
  for (int i = 0; i < kRuns; ++i) alone = std::min(alone, check_other());

  auto started = std::chrono::steady_clock::now();
  // Each install's answer and when it came, from the start.
  std::vector<std::future<std::pair<bool, double>>> sent;
  for (int i = 0; i < installs; ++i)
    sent.push_back(cv::start_task([i, started] {
      bool done = cv::mods::install_project("Busy", "modrinth", "busy" + std::to_string(i), "mod",
                                            "", "", std::nullopt)
                      .has_value();
      return std::make_pair(done, seconds_since(started));
    }));
  // The first has the world and zips it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double beside = check_other();
  int failed = 0;
  std::vector<double> answered;
  for (auto& install : sent) {
    auto [done, at] = install.get();
    failed += done ? 0 : 1;
    answered.push_back(at);
  }
  std::ranges::sort(answered);
  // The last is the one that zipped.
  double others = answered.size() > 1 ? answered[answered.size() - 2] : 0;
  double all = answered.back();

  std::printf("check_updates of another instance: alone %.2f s, beside %d installs into an "
              "instance whose world is being zipped %.2f s (blocking pool of %zu threads)\n",
              alone, installs, beside,
              cv::blocking_pool_cap(std::thread::hardware_concurrency()));
  std::printf("the %d installs: all but the last %.2f s, all, the backup included, %.2f s "
              "(%d failed)\n",
              installs, others, all, failed);
  cv::net::clear_routes();
  fs::remove_all(root);
  return 0;
}
