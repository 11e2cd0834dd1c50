// storage_usage against `du -sb` over the same folders: 20 instances holding
// about 200,000 files in all, plus the shared versions, libraries, assets,
// runtime and cache folders. Both are run once to warm the caches, then timed
// (median of five). Run by hand; prints the times and the totals. du also
// counts the folders themselves and the links' own sizes, which
// storage_usage leaves out: the totals are compared with those taken off.
//
//   bench_storage_usage [FOLDER]   FOLDER keeps the tree for the next run
//                                  (made there when it has none yet)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "storage/commands.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;
using Millis = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kInstances = 20;
constexpr int kFilesPerInstance = 9'000;  // and about 20,000 in the shared folders
constexpr int kRuns = 5;

std::mt19937_64 rng(11);

void write_files(const fs::path& folder, int count, int per_folder) {
  std::uniform_int_distribution<int> size(0, 4096);
  std::string bytes(4096, 'x');
  for (int i = 0; i < count; ++i) {
    fs::path dir = folder / ("d" + std::to_string(i / per_folder));
    if (i % per_folder == 0) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i))).write(bytes.data(), size(rng));
  }
}

void make_tree(const fs::path& data) {
  for (int n = 0; n < kInstances; ++n) {
    cv::mc::Instance instance;
    instance.id = "inst" + std::to_string(n);
    instance.name = instance.id;
    instance.version = "1.21";
    instance.created = static_cast<std::uint64_t>(n);
    cv::mc::save_instance(instance);
    fs::path game = *cv::mc::game_dir(instance.id);
    write_files(game / "saves" / "World" / "region", kFilesPerInstance / 2, 500);
    write_files(game / "mods", kFilesPerInstance / 4, 1000);
    write_files(game / "logs", kFilesPerInstance / 4, 200);
    // Links count nothing: one to a shared folder, one looping back.
    fs::create_directory_symlink(data / "libraries", game / "linked-libraries");
    fs::create_directory_symlink("..", game / "saves" / "loop");
  }
  write_files(data / "versions", 200, 10);
  write_files(data / "libraries", 6'000, 100);
  write_files(data / "assets" / "objects", 12'000, 256);
  write_files(data / "runtime", 1'500, 150);
  write_files(data / "cache", 300, 100);
}

template <class F>
double median_ms(F&& run) {
  run();  // warm
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(Millis(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::vector<fs::path> measured_folders(const fs::path& data) {
  std::vector<fs::path> folders;
  for (int n = 0; n < kInstances; ++n) folders.push_back(*cv::mc::instance_dir("inst" + std::to_string(n)));
  for (const char* name : {"versions", "libraries", "assets", "runtime", "cache"})
    folders.push_back(data / name);
  return folders;
}

std::uint64_t du_total(const std::vector<fs::path>& folders) {
  std::string command = "du -sbc";
  for (const auto& folder : folders) command += " '" + folder.string() + "'";
  command += " | tail -n 1";
  FILE* out = ::popen(command.c_str(), "r");
  unsigned long long total = 0;
  if (out == nullptr || std::fscanf(out, "%llu", &total) != 1) std::fprintf(stderr, "du failed\n");
  if (out) ::pclose(out);
  return total;
}

// What du adds: the folders' own sizes and the links' own sizes.
std::uint64_t folders_and_links(const std::vector<fs::path>& folders, std::uint64_t& files) {
  std::uint64_t extra = 0;
  for (const auto& root : folders) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) == 0) extra += static_cast<std::uint64_t>(st.st_size);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      ::lstat(entry.path().c_str(), &st);
      if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        extra += static_cast<std::uint64_t>(st.st_size);
      else
        ++files;
    }
  }
  return extra;
}

}  // namespace

int main(int argc, char** argv) {
  cv::test::TempEnv env;
  if (argc > 1) ::setenv("XDG_DATA_HOME", fs::absolute(argv[1]).c_str(), 1);
  cv::reset_paths_for_tests();
  const fs::path data = cv::data_dir();
  if (!fs::exists(data / "instances")) {
    std::printf("making the tree under %s ...\n", data.c_str());
    std::fflush(stdout);
    make_tree(data);
  }
  const auto folders = measured_folders(data);
  std::uint64_t files = 0;
  const std::uint64_t extra = folders_and_links(folders, files);

  cv::json report;
  double ours = median_ms([&] { report = *cv::storage::storage_usage(); });
  std::uint64_t du = 0;
  double theirs = median_ms([&] { du = du_total(folders); });

  std::uint64_t total = 0;
  for (const auto& instance : report["instances"]) total += instance["total"].get<std::uint64_t>();
  for (const char* key : {"versions", "libraries", "assets", "java", "cache"})
    total += report[key].get<std::uint64_t>();
  std::printf("%llu files in %zu folders measured\n", static_cast<unsigned long long>(files),
              folders.size());
  std::printf("storage_usage: %8.1f ms, total %llu bytes\n", ours,
              static_cast<unsigned long long>(total));
  std::printf("du -sbc:       %8.1f ms, total %llu bytes (%llu without folders and links)\n", theirs,
              static_cast<unsigned long long>(du), static_cast<unsigned long long>(du - extra));
  std::printf("totals %s\n", du - extra == total ? "equal" : "DIFFER");
  return du - extra == total ? 0 : 1;
}
