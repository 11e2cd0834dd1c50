#pragma once
// The loopback test host's command line:
//   --port N                  0 (the default): any free port
//   --route HOST=127.0.0.1:PORT   repeatable; the HTTP client's test routing
//   --ca-file PEM             a CA the HTTP client trusts in addition
//   --client-id ID            the Microsoft application id sign-in sends (the
//                             sign-in fakes accept only their test id)
//   --curseforge-key KEY      the CurseForge key the catalogue sends (the
//                             CurseForge fake accepts only its test key)
// Pure parsing; apply_routes sets the HTTP client's process-wide table and
// the application id.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::test {

struct HostRoute {
  std::string host;  // "api.modrinth.com", or "host:port"
  std::uint16_t port = 0;
};

struct HostOptions {
  std::uint16_t port = 0;
  std::vector<HostRoute> routes;
  std::string ca_file;
  std::string client_id;
  std::string curseforge_key;
};

Result<HostOptions> parse_host_options(const std::vector<std::string>& args);

void apply_routes(const HostOptions& options);

}  // namespace cv::test
