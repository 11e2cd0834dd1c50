// copy_game_folder against `cp -a` on one file system: a game folder of about
// 20,000 files and 2 GiB (worlds, resource packs, screenshots, configs) made
// in a temporary folder, copied twice by each (cp -a first and last), then
// deleted. Run by hand; prints the times, files per second and MiB per second
// over the whole folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "imports/copy.hpp"
#include "base/paths.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

std::mt19937_64 rng(5);

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

void write_files(const fs::path& folder, int count, std::size_t min_size, std::size_t max_size,
                 int per_folder, Totals& totals) {
  static const std::string block = [] {
    std::string bytes(8 << 20, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    return bytes;
  }();
  std::uniform_int_distribution<std::size_t> size(min_size, max_size);
  for (int i = 0; i < count; ++i) {
    fs::path dir = folder / ("d" + std::to_string(i / per_folder));
    if (i % per_folder == 0) fs::create_directories(dir);
    std::size_t length = size(rng);
    std::ofstream out(dir / ("f" + std::to_string(i)), std::ios::binary);
    for (std::size_t put = 0; put < length;) {
      std::size_t n = std::min(length - put, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      put += n;
    }
    ++totals.files;
    totals.bytes += length;
  }
}

Totals make_game_folder(const fs::path& game) {
  Totals totals;
  for (int w = 0; w < 4; ++w) {
    fs::path world = game / "saves" / ("World " + std::to_string(w));
    write_files(world / "region", 200, 1 << 20, 3 << 20, 200, totals);
    write_files(world / "playerdata", 1'000, 1 << 10, 8 << 10, 250, totals);
  }
  write_files(game / "resourcepacks", 20, 10 << 20, 20 << 20, 20, totals);
  write_files(game / "screenshots", 100, 512 << 10, 1536 << 10, 100, totals);
  write_files(game / "config", 15'000, 0, 8 << 10, 300, totals);
  write_files(game / "logs", 200, 1 << 10, 64 << 10, 200, totals);  // left behind by the copy
  return totals;
}

void report(const char* who, double seconds, const Totals& totals) {
  std::printf("%-18s %8.2f s  %9.0f files/s  %8.1f MiB/s\n", who, seconds,
              static_cast<double>(totals.files) / seconds,
              static_cast<double>(totals.bytes) / (1 << 20) / seconds);
}

}  // namespace

int main() {
  cv::test::TempEnv env;
  cv::reset_paths_for_tests();
  fs::path game = env.root() / "source" / ".minecraft";
  auto totals = make_game_folder(game);
  std::printf("game folder: %llu files, %.2f GiB\n", static_cast<unsigned long long>(totals.files),
              static_cast<double>(totals.bytes) / (1ull << 30));

  // cp first and last, so neither side alone meets the freshly written cache.
  for (const char* who : {"cp -a", "copy_game_folder", "copy_game_folder", "cp -a"}) {
    fs::path copy = env.root() / "copy";
    auto start = std::chrono::steady_clock::now();
    if (std::string_view(who) == "cp -a") {
      std::string command = "cp -a '" + game.string() + "' '" + copy.string() + "'";
      if (std::system(command.c_str()) != 0) return 1;
    } else if (auto copied = cv::imports::copy_game_folder("bench", game, copy, {}); !copied) {
      std::printf("copy_game_folder failed: %s\n", copied.error().message.c_str());
      return 1;
    }
    report(who, Seconds(std::chrono::steady_clock::now() - start).count(), totals);
    fs::remove_all(copy);
  }
  std::printf("(copy_game_folder leaves \"logs\" behind: 200 of the files)\n");
  return 0;
}
