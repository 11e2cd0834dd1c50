// The start-up sweep (take_data_folder) over 1,000 instances, against
// `find` listing the same instances three levels deep. Each instance holds a
// record, 40 mods, 10 resource and shader packs, three worlds of 200 region
// files and three worlds' backups; nothing is left to remove, as at most
// starts. Both are run once to warm the caches, then timed (median of five).
// Run by hand; prints the times.
//
//   bench_data_folder_start [FOLDER]   FOLDER keeps the tree for the next run
//                                      (made there when it has none yet)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;
using Millis = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kInstances = 1'000;
constexpr int kRuns = 5;

void touch_files(const fs::path& folder, const std::string& stem, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) std::ofstream(folder / (stem + std::to_string(i))) << "x";
}

void make_tree() {
  for (int n = 0; n < kInstances; ++n) {
    cv::mc::Instance instance;
    instance.id = "inst" + std::to_string(n);
    instance.name = instance.id;
    instance.version = "1.21";
    cv::mc::save_instance(instance);
    fs::path game = *cv::mc::game_dir(instance.id);
    touch_files(game / "mods", "mod", 40);
    touch_files(game / "resourcepacks", "pack", 10);
    touch_files(game / "shaderpacks", "shader", 10);
    for (int w = 0; w < 3; ++w) {
      std::string world = "World " + std::to_string(w);
      touch_files(game / "saves" / world / "region", "r.", 200);
      touch_files(*cv::instance_dir(instance.id) / "backups" / world, "-manual.zip", 2);
    }
  }
}

template <class F>
double median_ms(F run) {
  run();
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(Millis(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<cv::test::TempEnv> own;
  if (argc > 1) {
    ::setenv("XDG_DATA_HOME", argv[1], 1);
  } else {
    own.emplace();
  }
  const fs::path instances = cv::instances_dir();
  if (!fs::exists(instances)) make_tree();

  double sweep = median_ms([] {
    if (!cv::app::take_data_folder()) std::abort();
  });
  const std::string find = "find '" + instances.string() + "' -maxdepth 3 > /dev/null";
  double listed = median_ms([&] {
    if (std::system(find.c_str()) != 0) std::abort();
  });
  std::printf("%d instances: take_data_folder %.1f ms, find -maxdepth 3 %.1f ms (%.2fx)\n",
              kInstances, sweep, listed, sweep / listed);
}
