#pragma once
// Shared by the benchmarks: a certificate bundle as a player's machine has it
// (the system's roots, as libcurl reads them by default, with the test CA
// appended) and the curl tool fetching the same files 48 at a time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "fakes/test_ca.hpp"

namespace cv::bench {

inline constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// n bytes of noise from rng: files that neither compress nor repeat.
template <class Rng>
std::string random_bytes(Rng& rng, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    auto v = rng();
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

// Writes the system bundle, then the test CA, to path. False when the system
// bundle cannot be read.
inline bool write_system_bundle(const std::filesystem::path& path) {
  std::ifstream system(kSystemBundle);
  std::ifstream test(cv::test::test_ca_file());
  if (!system || !test) return false;
  std::ofstream out(path);
  out << system.rdbuf() << "\n" << test.rdbuf();
  return static_cast<bool>(out);
}

inline int certificates_in(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.starts_with("-----BEGIN CERTIFICATE-----");
  return n;
}

// Call before the fakes are made: curl, busy setting up new connections,
// leaves others idle for more than the fakes' usual second, and would find
// them closed under it.
inline void keep_connections_for_curl() {
  cv::test::FakeServer::set_keep_alive_for_new_servers(std::chrono::seconds(60));
}

// The curl tool fetches every URL into work/, 48 at a time, trusting cacert
// only; hosts are sent to 127.0.0.1:port. Answers the seconds taken, or a
// negative number when curl failed.
inline double run_curl(const std::vector<std::string>& urls,
                       const std::map<std::string, std::uint16_t>& routes,
                       const std::filesystem::path& cacert, const std::filesystem::path& work) {
  namespace fs = std::filesystem;
  fs::remove_all(work);
  fs::create_directories(work / "out");
  fs::path config = work / "curl.cfg";
  {
    std::ofstream cfg(config);
    for (const auto& [host, port] : routes)
      cfg << "connect-to = \"" << host << "::127.0.0.1:" << port << "\"\n";
    for (std::size_t i = 0; i < urls.size(); ++i)
      cfg << "url = \"" << urls[i] << "\"\noutput = \"" << (work / "out" / std::to_string(i)).string()
          << "\"\n";
  }
  std::ostringstream command;
  command << "curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max 48";
  if (!cacert.empty()) command << " --cacert '" << cacert.string() << "'";
  command << " -K '" << config.string() << "'";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.str().c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "curl ended with status %d\n", status);
    return -1;
  }
  return seconds;
}

}  // namespace cv::bench
