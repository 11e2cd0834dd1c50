// Modpack downloads through the queue against a loopback fake, then the same
// files fetched by the curl tool with --parallel-max 48, for comparison.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fakes/fake_server.hpp"
#include "main/paths.hpp"
#include "mc/instance.hpp"
#include "net/http.hpp"
#include "net/pack_files.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    auto v = rng();
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

struct Figures {
  double seconds;
  std::size_t files;
  double mib;
};

void print(const char* who, const Figures& f) {
  std::printf("%-26s %7.3f s  %9.0f files/s  %8.1f MiB/s\n", who, f.seconds, f.files / f.seconds,
              f.mib / f.seconds);
}

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("cv-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  cv::reset_paths_for_tests();

  cv::test::FakeServer web({.threads = 160});
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::size_t> small(2 * 1024, 64 * 1024);
  cv::PackIndex index;
  double mib = 0;
  auto add = [&](const std::string& name, std::size_t size) {
    auto file = web.serve_file("/files/" + name, random_bytes(rng, size));
    index.files.push_back({"mods/" + name, web.base_url() + file.path, file.sha1, file.size});
    mib += size / 1048576.0;
  };
  for (int i = 0; i < 3000; ++i) add("small-" + std::to_string(i) + ".jar", small(rng));
  for (int i = 0; i < 10; ++i) add("large-" + std::to_string(i) + ".jar", 8u << 20);
  std::printf("%zu files, %.1f MiB, from %s\n", index.files.size(), mib, web.base_url().c_str());

  fs::path archive = root / "empty.mrpack";
  std::ofstream(archive) << "";
  auto start = std::chrono::steady_clock::now();
  auto done = cv::net::install_pack_files("bench", archive, index, false);
  Figures ours{Seconds(std::chrono::steady_clock::now() - start).count(), index.files.size(), mib};
  if (!done) {
    // The archive is no zip, so the unpacking step fails once every download is in.
    if (done.error().message.find("Could not download") != std::string::npos) {
      std::fprintf(stderr, "queue failed: %s\n", done.error().message.c_str());
      return 1;
    }
  }
  print("install_pack_files", ours);
  cv::net::http_client().close_idle_connections();

  fs::path out = root / "curl";
  fs::create_directories(out);
  fs::path config = root / "curl.cfg";
  {
    std::ofstream cfg(config);
    for (std::size_t i = 0; i < index.files.size(); ++i)
      cfg << "url = \"" << index.files[i].url << "\"\noutput = \"" << (out / std::to_string(i)).string()
          << "\"\n";
  }
  std::string command = "curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max 48 -K '" +
                        config.string() + "'";
  start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  Figures tool{Seconds(std::chrono::steady_clock::now() - start).count(), index.files.size(), mib};
  if (status != 0) std::fprintf(stderr, "curl ended with status %d\n", status);
  print("curl --parallel (no hash)", tool);
  std::printf("ratio (curl time / queue time): %.2f\n", tool.seconds / ours.seconds);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
