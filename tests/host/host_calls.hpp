#pragma once
// Calling one command of a running test host over HTTP, as the page does.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "base/json_records.hpp"

namespace cv::test {

// Posts the arguments as JSON; answers the status and the parsed answer
// (status 0 when the host could not be reached, null for an empty body).
inline std::pair<int, json> post_command(std::uint16_t port, const std::string& command,
                                         const json& args) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  auto res = client.Post(("/ipc/" + command).c_str(), args.dump(), "application/json");
  if (!res) return {0, nullptr};
  return {res->status, res->body.empty() ? json(nullptr) : json::parse(res->body, nullptr, false)};
}

// Posts bytes as the page posts a file, with its x- headers.
inline std::pair<int, json> post_bytes(std::uint16_t port, const std::string& command,
                                       const std::string& bytes,
                                       const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  auto res = client.Post(("/ipc/" + command).c_str(), headers, bytes, "application/octet-stream");
  if (!res) return {0, nullptr};
  return {res->status, res->body.empty() ? json(nullptr) : json::parse(res->body, nullptr, false)};
}

}  // namespace cv::test
