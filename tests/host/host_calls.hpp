#pragma once
// Calling one command of a running test host over HTTP, as the page does.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "base/json_records.hpp"

namespace cv::test {

// Posts the body; answers the status and the parsed answer (status 0 when
// the host could not be reached, null for an empty body).
inline std::pair<int, json> post_body(std::uint16_t port, const std::string& command,
                                      const std::string& body, const char* content_type) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  auto res = client.Post(("/ipc/" + command).c_str(), body, content_type);
  if (!res) return {0, nullptr};
  return {res->status, res->body.empty() ? json(nullptr) : json::parse(res->body, nullptr, false)};
}

// Posts the arguments as JSON.
inline std::pair<int, json> post_command(std::uint16_t port, const std::string& command,
                                         const json& args) {
  return post_body(port, command, args.dump(), "application/json");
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
