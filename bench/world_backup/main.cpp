// World backups against the zip tools: a world of about 4,000 region and
// chunk files (a few hundred MiB, half of each file noise, half repeated
// text) backed up by zip_world and by "zip -r -3 -q", then unpacked by
// restore_backup and by "unzip -q". Run by hand; prints the best of three
// runs of each and the archive sizes.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "worlds/commands.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "worlds/backups.hpp"
#include "worlds/restore.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kRuns = 3;

// Region files of about 1 MiB, the rest small chunk-sized files.
std::uint64_t make_world(const fs::path& world) {
  std::mt19937_64 rng(42);
  std::uint64_t total = 0;
  auto write = [&](const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::string bytes(size, '\0');
    std::size_t noise = size / 2;
    for (std::size_t i = 0; i < noise; i += 8) {
      std::uint64_t r = rng();
      std::memcpy(bytes.data() + i, &r, std::min<std::size_t>(8, noise - i));
    }
    static const std::string text = "minecraft:stone minecraft:dirt minecraft:grass_block ";
    for (std::size_t i = noise; i < size; ++i) bytes[i] = text[i % text.size()];
    std::ofstream(file, std::ios::binary) << bytes;
    total += size;
  };
  write(world / "level.dat", 4096);
  int files = 1;
  for (const char* dim : {"", "DIM-1/", "DIM1/"})
    for (int x = -6; x < 6; ++x)
      for (int z = -4; z < 4 && files < 300; ++z, ++files)
        write(world / (std::string(dim) + "region/r." + std::to_string(x) + "." +
                       std::to_string(z) + ".mca"),
              768 * 1024 + rng() % (512 * 1024));
  std::uniform_int_distribution<std::size_t> small(2 * 1024, 48 * 1024);
  for (int i = 0; files < 4000; ++i, ++files) {
    const char* folder = i % 3 == 0 ? "entities/" : i % 3 == 1 ? "poi/" : "data/chunks/";
    write(world / (std::string(folder) + "c." + std::to_string(i) + ".dat"), small(rng));
  }
  return total;
}

double best_of(const std::function<void()>& prepare, const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("cv-bench-worlds-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  cv::reset_paths_for_tests();
  fs::path saves = *cv::mc::game_dir("Bench") / "saves";
  fs::path world = saves / "World";
  std::uint64_t bytes = make_world(world);
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(world)) files += e.is_regular_file();
  std::printf("world: %zu files, %.1f MiB\n", files, bytes / 1048576.0);

  fs::path backups = *cv::instance_dir("Bench") / "backups" / "World";
  fs::path tool_zip = root / "tool.zip";
  std::uint64_t ours_size = 0;
  std::string ours_file;
  double ours = best_of([&] { fs::remove_all(backups); },
                        [&] {
                          auto made = cv::worlds::zip_world("Bench", "World", "manual");
                          if (made) ours_size = made->size, ours_file = made->file;
                          return made.has_value();
                        });
  double tool = best_of([&] { fs::remove(tool_zip); },
                        [&] {
                          return shell("cd " + quoted(world) + " && zip -r -3 -q " +
                                       quoted(tool_zip) + " .");
                        });
  std::printf("backup   zip_world %.2f s (%.1f MiB)   zip -r -3 -q %.2f s (%.1f MiB)\n", ours,
              ours_size / 1048576.0, tool, fs::file_size(tool_zip) / 1048576.0);

  // The world gone first, so the restore only unpacks and moves in, as unzip does.
  double restore = best_of([&] { fs::remove_all(world); },
                           [&] { return cv::worlds::restore_backup("Bench", "World", ours_file).has_value(); });
  fs::path unzipped = root / "unzipped";
  double unzip = best_of([&] { fs::remove_all(unzipped); },
                         [&] { return shell("unzip -q " + quoted(backups / ours_file) + " -d " + quoted(unzipped)); });
  // With the world in place a restore backs it up first.
  double full = best_of([] {}, [&] { return cv::worlds::restore_backup("Bench", "World", ours_file).has_value(); });
  std::printf("restore  restore_backup %.2f s   unzip -q %.2f s   restore over the world %.2f s\n",
              restore, unzip, full);
  fs::remove_all(root);
  return 0;
}
