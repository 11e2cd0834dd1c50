// Modpack downloads through the queue against a loopback fake, then the same
// files fetched by the curl tool with --parallel-max 48, for comparison. With
// "system-ca" the fake speaks HTTPS and both trust the system's bundle with
// the test CA appended, as on a player's machine.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "../curl_race.hpp"
#include "fakes/fake_server.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "net/http.hpp"
#include "net/pack_files.hpp"

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

namespace {

// Serves generated files from a local server, times one install_pack_files call over them, then
// times curl on the same URLs and prints both as rates and ratios. A lambda in main adds each file
// to the server, the pack index and the MiB total together, so both sides are measured on one
// list. The keep-alive setting must come before the server is made, and in HTTPS mode the routing
// and the bundle must be in place before the queue starts.
std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    // Each draw fills eight bytes, lowest first, and the bound on i + k cuts the last one short:
    // for n = 10 the second draw supplies two bytes.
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

int main(int argc, char** argv) {
  bool system_ca = argc > 1 && std::string(argv[1]) == "system-ca";
  fs::path root = fs::temp_directory_path() / ("cv-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  cv::reset_paths_for_tests();

  cv::bench::keep_connections_for_curl();
  const std::string host = "files.bench.example";
  cv::test::FakeServer web({.tls = system_ca, .hosts = {host}, .threads = 160});
  fs::path bundle;
  // Without HTTPS both this and bundle stay empty, so run_curl writes no connect-to lines and
  // leaves out --cacert.
  std::map<std::string, std::uint16_t> routes;
  if (system_ca) {
    bundle = root / "bundle.pem";
    if (!cv::bench::write_system_bundle(bundle)) {
      std::fprintf(stderr, "cannot read %s\n", cv::bench::kSystemBundle);
      return 1;
    }
    web.route();
    cv::net::set_test_ca_file(bundle.string());
    routes[host] = web.port();
    std::printf("HTTPS, trusting %s with the test CA appended (%d certificates)\n",
                cv::bench::kSystemBundle, cv::bench::certificates_in(bundle));
  }
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::size_t> small(2 * 1024, 64 * 1024);
  cv::PackIndex index;
  double mib = 0;
  // The hash and size in the index come from the server's own record of the file, so the two
  // cannot drift apart.
  auto add = [&](const std::string& name, std::size_t size) {
    auto file = web.serve_file("/files/" + name, random_bytes(rng, size));
    index.files.push_back({"mods/" + name, web.base_url() + file.path, file.sha1, file.size});
    mib += size / 1048576.0;
  };
  for (int i = 0; i < 3000; ++i) add("small-" + std::to_string(i) + ".jar", small(rng));
  // 8u << 20 is 8 MiB, so these ten add 80 MiB to the roughly 97 MiB expected from the 3000 small
  // files.
  for (int i = 0; i < 10; ++i) add("large-" + std::to_string(i) + ".jar", 8u << 20);
  std::printf("%zu files, %.1f MiB, from %s\n", index.files.size(), mib, web.base_url().c_str());

  fs::path archive = root / "empty.mrpack";
  std::ofstream(archive) << "";
  auto start = std::chrono::steady_clock::now();
  auto done = cv::net::install_pack_files("bench", archive, index, false);
  Figures ours{Seconds(std::chrono::steady_clock::now() - start).count(), index.files.size(), mib};
  // An error is expected here, and the run ends only if its text contains "Could not download".
  // The check depends on that wording: if the message changes, a failed download would be timed as
  // a success.
  if (!done) {
    // The archive is no zip, so the unpacking step fails once every download is in.
    if (done.error().message.find("Could not download") != std::string::npos) {
      std::fprintf(stderr, "queue failed: %s\n", done.error().message.c_str());
      return 1;
    }
  }
  print("install_pack_files", ours);
  // Keeps the queue's idle connections from staying open while curl is timed.
  cv::net::http_client().close_idle_connections();

  std::vector<std::string> urls;
  for (const auto& file : index.files) urls.push_back(file.url);
  double seconds = cv::bench::run_curl(urls, routes, bundle, root / "curl");
  if (seconds < 0) return 1;
  Figures tool{seconds, index.files.size(), mib};
  print(system_ca ? "curl --cacert (no hash)" : "curl --parallel (no hash)", tool);
  // With curl at 3.0 s and the queue at 2.0 s this prints 1.50 and 0.67; a first figure above 1
  // means the queue was quicker.
  std::printf("ratio (curl time / queue time): %.2f; (queue time / curl time): %.2f\n",
              tool.seconds / ours.seconds, ours.seconds / tool.seconds);

  // With an error code given, a failed deletion does not throw, and the finished benchmark still
  // exits with 0.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
