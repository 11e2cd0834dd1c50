// An instance with 300 mod jars (50 KiB to 10 MiB, every tenth nesting three
// jars) and 40 resource packs: list_mods with an empty and with a warm
// description cache, and the dependency scan every Fabric or Quilt start
// pays, against `unzip -p` of each jar's metadata in a shell loop.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "deps/missing.hpp"
#include "fakes/game_mirror.hpp"
#include "fakes/zip_maker.hpp"
#include "installed/commands.hpp"
#include "base/json_records.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

// Builds a throwaway instance under the temporary folder, fills it with generated archives, times
// the listing and the scan on it, and prints each against the shell loop. main relies on a fixed
// order: the data folder is redirected before the instance is saved, the archives are written
// before anything is timed, and the single listing for the empty-cache figure comes before the
// repeated ones. The helpers above main make the file sizes and metadata and reduce repeated
// timings to one figure.
constexpr int kJars = 300;
constexpr int kPacks = 40;
// Odd, so median() returns a true middle value: index 5 / 2 = 2 of five sorted times.
constexpr int kRepeats = 5;

// Sizes spread evenly on a log scale between the two bounds.
std::size_t log_size(std::mt19937_64& rng, double low, double high) {
  // Half the draws fall below the geometric mean of the bounds: for 50 KiB and 10 MiB that is
  // about 716 KiB, where an even draw would centre near 5 MiB. low must be above zero, since its
  // logarithm is taken.
  std::uniform_real_distribution<double> exponent(std::log(low), std::log(high));
  return static_cast<std::size_t>(std::exp(exponent(rng)));
}

// The dependency on the next mod wraps round, (299 + 1) % 300 = 0, so it always names a mod that
// is present. The ids that are absent come from i = 0, 7, ... 294, which makes 43 of them. The
// authors mix a plain string with an object, so a reader meets both forms.
std::string metadata(int i) {
  cv::json meta = {{"schemaVersion", 1},
                   {"id", "mod" + std::to_string(i)},
                   {"version", "1.0." + std::to_string(i)},
                   {"name", "Mod number " + std::to_string(i)},
                   {"description", "A mod made for the benchmark."},
                   {"authors", {"Someone", {{"name", "Else"}}}},
                   {"icon", "assets/icon.png"},
                   {"depends", {{"fabricloader", "*"}, {"minecraft", "1.20.1"},
                                {"mod" + std::to_string((i + 1) % kJars), "*"}}}};
  // Every seventh mod asks for one that is not there.
  if (i % 7 == 0) meta["depends"]["absent" + std::to_string(i)] = "*";
  return meta.dump();
}

// Takes a copy, so sorting leaves the caller's order alone. values must not be empty; for an even
// count this gives the upper of the two middle values.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Whatever run returns is dropped, so callers pass results out through captured variables.
template <class F>
double timed(F&& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // The process id keeps runs at the same time out of each other's folders.
  fs::path root = fs::temp_directory_path() / ("cv-bench-content-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  cv::reset_paths_for_tests();
  if (!cv::mc::save_instance({.id = "bench", .name = "bench", .version = "1.20.1", .loader = "fabric"})) {
    std::fprintf(stderr, "cannot write the instance\n");
    return 1;
  }
  const fs::path game = *cv::mc::game_dir("bench");
  fs::create_directories(game / "mods");
  fs::create_directories(game / "resourcepacks");

  std::mt19937_64 rng(16);
  // Only the leading signature is that of a PNG; the rest is filler, not a decodable image.
  const std::string icon = "\x89PNG\r\n\x1a\n" + cv::test::filler("icon", 16 * 1024);
  double mib = 0;
  int nesting = 0;
  for (int i = 0; i < kJars; ++i) {
    std::size_t size = log_size(rng, 50 * 1024, 10 * 1024 * 1024);
    std::vector<cv::test::ZipEntry> entries{
        {"fabric.mod.json", metadata(i)},
        {"assets/icon.png", icon},
        {"classes.bin", cv::test::filler("mod" + std::to_string(i), size), true},
    };
    if (i % 10 == 0) {
      ++nesting;
      for (int n = 0; n < 3; ++n) {
        // i * 3 + n gives each inner jar its own id: jar 10 holds inner30, inner31 and inner32.
        std::string inner = cv::test::zip_bytes(
            {{"fabric.mod.json", R"({"id": "inner)" + std::to_string(i * 3 + n) + R"("})"},
             {"classes.bin", cv::test::filler("inner" + std::to_string(n), 64 * 1024), true}});
        entries.push_back({"META-INF/jars/inner" + std::to_string(n) + ".jar", inner, true});
      }
    }
    cv::test::write_zip(game / "mods" / ("mod" + std::to_string(i) + ".jar"), entries);
    // Measured on the written archive, so the printed total is size on disk, not the size of the
    // contents.
    mib += fs::file_size(game / "mods" / ("mod" + std::to_string(i) + ".jar")) / 1048576.0;
  }
  for (int i = 0; i < kPacks; ++i) {
    std::size_t size = log_size(rng, 50 * 1024, 5 * 1024 * 1024);
    cv::test::write_zip(game / "resourcepacks" / ("pack" + std::to_string(i) + ".zip"),
                        {{"pack.mcmeta", R"({"pack": {"pack_format": 15, "description": "Pack"}})"},
                         {"pack.png", icon},
                         {"assets/textures.bin", cv::test::filler("pack" + std::to_string(i), size), true}});
    mib += fs::file_size(game / "resourcepacks" / ("pack" + std::to_string(i) + ".zip")) / 1048576.0;
  }
  std::printf("%d jars (%d nesting 3 jars each) and %d packs, %.0f MiB\n", kJars, nesting, kPacks,
              mib);

  std::size_t listed = 0;
  // Run once and kept out of the loop below, because a repeat would no longer meet an empty cache.
  double cold = timed([&] { listed = cv::installed::list_mods("bench")->size(); });
  std::vector<double> cached, scans, unzips;
  std::size_t missing = 0;
  for (int r = 0; r < kRepeats; ++r) {
    cached.push_back(timed([&] { (void)cv::installed::list_mods("bench"); }));
    scans.push_back(timed([&] { missing = cv::deps::missing_mod_ids(game).size(); }));
  }
  // Starts one unzip process per jar, so the figure includes 300 process starts as well as the
  // reading.
  const std::string loop = "cd '" + (game / "mods").string() +
                           "' && for f in *.jar; do unzip -p \"$f\" fabric.mod.json >/dev/null; done";
  for (int r = 0; r < 3; ++r)
    unzips.push_back(timed([&] { (void)std::system(loop.c_str()); }));

  const double unzip = median(unzips);
  std::printf("unzip -p of each jar's metadata  %8.4f s  (median of 3)\n", unzip);
  // The ratio is loop time over our time: 0.9 s against 0.3 s prints 3.0x, and a value below 1
  // means the loop was quicker.
  std::printf("list_mods, empty cache           %8.4f s  %6.1fx faster  (%zu items)\n", cold,
              unzip / cold, listed);
  std::printf("list_mods, warm cache            %8.4f s  %6.1fx faster  (median of %d)\n",
              median(cached), unzip / median(cached), kRepeats);
  std::printf("dependency scan                  %8.4f s  %6.1fx faster  (median of %d, %zu missing)\n",
              median(scans), unzip / median(scans), kRepeats, missing);

  fs::remove_all(root);
  return 0;
}
