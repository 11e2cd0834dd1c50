// create_instance with the default name, 1,000 times into one data folder:
// every create after the first takes the next numbered id, so a cost that
// grows with the instances already there shows as a rising time per create.
// Prints the mean time per create for each hundred (the first ten apart),
// and, as a plain tool's figure for the same files, `cp -a` of the instances
// folder the creates made, per instance. Run by hand.
//
//   bench_instance_create [--no-sync] [COUNT]   COUNT defaults to 1000
//   --no-sync  writes without fsync: on a busy disk the flushes, the same for
//              every create, drown the rest of the figures
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;
using Millis = std::chrono::duration<double, std::milli>;

namespace {

double mean(const std::vector<double>& times, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += times[i];
  return sum / static_cast<double>(to - from);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool no_sync = !args.empty() && args.front() == "--no-sync";
  if (no_sync) args.erase(args.begin());
  const std::size_t count = args.empty() ? 1000 : std::stoul(args.front());
  if (no_sync) cv::set_file_sync([](int) { return 0; });
  cv::test::TempEnv env;
  cv::reset_paths_for_tests();

  std::vector<double> times;
  std::string last_id;
  for (std::size_t i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto made = cv::app::create_instance("", "1.21.1", "fabric", "0.16.10");
    times.push_back(Millis(std::chrono::steady_clock::now() - start).count());
    if (!made) {
      std::fprintf(stderr, "create %zu failed: %s\n", i + 1, made.error().message.c_str());
      return 1;
    }
    last_id = (*made)["id"].get<std::string>();
  }
  std::printf("%zu creates of \"Fabric 1.21.1\"%s, the last id %s\n", count,
              no_sync ? " without fsync" : "", last_id.c_str());
  std::printf("  creates %5d to %5zu: %6.3f ms each\n", 1, std::min<std::size_t>(10, count),
              mean(times, 0, std::min<std::size_t>(10, count)));
  for (std::size_t from = 0; from < count; from += 100) {
    std::size_t to = std::min(from + 100, count);
    std::printf("  creates %5zu to %5zu: %6.3f ms each\n", from + 1, to, mean(times, from, to));
  }
  std::printf("  creates %5zu to %5zu: %6.3f ms each\n", count - std::min<std::size_t>(10, count) + 1,
              count, mean(times, count - std::min<std::size_t>(10, count), count));

  const fs::path copy = env.root() / "copy";
  std::string command = "cp -a '" + cv::instances_dir().string() + "' '" + copy.string() + "'";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double cp = Millis(std::chrono::steady_clock::now() - start).count();
  if (status != 0) std::fprintf(stderr, "cp failed\n");
  std::printf("  cp -a of the %zu instances: %.1f ms, %.3f ms each\n", count, cp,
              cp / static_cast<double>(count));
  return 0;
}
