// storage_usage against `du -sbc` over the same folders, in two cases: 20
// large instances holding about 200,000 files in all, and 1,000 small ones
// (about 20 files each) on three shared versions, as a player's collection
// grows. Both cases have the shared versions, libraries, assets, runtime and
// cache folders. Each command is run once to warm the caches, then timed
// (median of five). Run by hand; prints the times, their ratio and the
// totals. du also counts the folders themselves and the links' own sizes,
// which storage_usage leaves out: the totals are compared with those taken off.
//
//   bench_storage_usage [FOLDER [CASE]]   FOLDER keeps the trees for the next
//                                         run (made there when it has none
//                                         yet); CASE (1 or 2) runs that one alone
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "storage/commands.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;
using Millis = std::chrono::duration<double, std::milli>;

namespace {

constexpr int kRuns = 5;

std::mt19937_64 rng(11);

// count files below folder, per_folder of them in each subfolder (all in
// folder itself when per_folder is 0).
struct Files {
  const char* folder;
  int count;
  int per_folder;
};

struct Case {
  const char* name;
  int instances;
  std::vector<Files> files;  // of each instance, below its game directory
};

const Case kCases[] = {
    {"20 large instances", 20,
     {{"saves/World/region", 4'500, 500}, {"mods", 2'250, 1'000}, {"logs", 2'250, 200}}},
    {"1,000 small instances", 1'000,
     {{"saves/World/region", 6, 0}, {"saves/World", 3, 0}, {"mods", 6, 0}, {"logs", 3, 0},
      {"screenshots", 2, 0}, {"config", 4, 0}}},
};

void write_files(const fs::path& folder, int count, int per_folder) {
  std::uniform_int_distribution<int> size(0, 4096);
  std::string bytes(4096, 'x');
  for (int i = 0; i < count; ++i) {
    fs::path dir = per_folder == 0 ? folder : folder / ("d" + std::to_string(i / per_folder));
    if (i == 0 || (per_folder != 0 && i % per_folder == 0)) fs::create_directories(dir);
    std::ofstream(dir / ("f" + std::to_string(i))).write(bytes.data(), size(rng));
  }
}

std::string fixture(const std::string& name) {
  std::ifstream in(fs::path(CV_FIXTURES_DIR) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Real version documents: what storage_usage reads to find the versions in use.
struct Version {
  const char* name;
  const char* fixture;
};
constexpr Version kVersions[] = {
    {"1.20.1", "versions/1.20.1.json"},
    {"1.12.2", "versions/1.12.2.json"},
    {"fabric-loader-0.14.21-1.20.1", "loaders/fabric-loader-0.14.21-1.20.1.profile.json"},
};

void make_tree(const Case& c, const fs::path& data) {
  for (const auto& version : kVersions) {
    fs::path folder = data / "versions" / version.name;
    fs::create_directories(folder);
    std::ofstream(folder / (std::string(version.name) + ".json")) << fixture(version.fixture);
  }
  for (int n = 0; n < c.instances; ++n) {
    cv::mc::Instance instance;
    instance.id = "inst" + std::to_string(n);
    instance.name = instance.id;
    // A third each: vanilla 1.20.1, Fabric on it, and 1.12.2.
    instance.version = n % 3 == 2 ? "1.12.2" : "1.20.1";
    if (n % 3 == 1) {
      instance.loader = "fabric";
      instance.profile = "fabric-loader-0.14.21-1.20.1";
    }
    instance.created = static_cast<std::uint64_t>(n);
    cv::mc::save_instance(instance);
    fs::path game = *cv::mc::game_dir(instance.id);
    for (const auto& files : c.files)
      write_files(game / files.folder, files.count, files.per_folder);
    std::ofstream(game / "options.txt") << "fov:0.0\n";
    // Links count nothing: one to a shared folder, one looping back.
    fs::create_directory_symlink(data / "libraries", game / "linked-libraries");
    fs::create_directory_symlink("..", game / "saves" / "loop");
  }
  write_files(data / "versions" / "old", 200, 10);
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

std::vector<fs::path> measured_folders(const Case& c, const fs::path& data) {
  std::vector<fs::path> folders;
  for (int n = 0; n < c.instances; ++n)
    folders.push_back(*cv::instance_dir("inst" + std::to_string(n)));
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

// One case in its own data folder; true when the totals agree.
bool run_case(const Case& c, const fs::path& data) {
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  cv::reset_paths_for_tests();
  const fs::path ours_dir = cv::data_dir();
  std::printf("%s\n", c.name);
  if (!fs::exists(ours_dir / "instances")) {
    std::printf("  making the tree under %s ...\n", ours_dir.c_str());
    std::fflush(stdout);
    make_tree(c, ours_dir);
  }
  const auto folders = measured_folders(c, ours_dir);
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
  std::printf("  %llu files in %zu folders measured\n", static_cast<unsigned long long>(files),
              folders.size());
  std::printf("  storage_usage: %8.1f ms, total %llu bytes\n", ours,
              static_cast<unsigned long long>(total));
  std::printf("  du -sbc:       %8.1f ms, total %llu bytes (%llu without folders and links)\n",
              theirs, static_cast<unsigned long long>(du), static_cast<unsigned long long>(du - extra));
  std::printf("  storage_usage / du: %.2fx\n", ours / theirs);
  std::printf("  totals %s\n", du - extra == total ? "equal" : "DIFFER");
  return du - extra == total;
}

}  // namespace

int main(int argc, char** argv) {
  cv::test::TempEnv env;
  const fs::path base = argc > 1 ? fs::absolute(argv[1]) : env.data();
  const std::size_t only = argc > 2 ? std::stoul(argv[2]) : 0;
  bool equal = true;
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    if (only == 0 || only == i + 1)
      equal = run_case(kCases[i], base / ("case" + std::to_string(i + 1))) && equal;
  return equal ? 0 : 1;
}
