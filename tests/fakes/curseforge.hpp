#pragma once
// The CurseForge API over HTTPS at its real name (api.curseforge.com), with
// answers a test sets per path; every request is recorded with its headers.
#include <string>

#include "fakes/fake_server.hpp"

namespace cv::test {

inline constexpr const char* kCurseForgeApiHost = "api.curseforge.com";

class CurseForgeFake {
 public:
  CurseForgeFake() : server_(FakeServer::Options{.tls = true, .hosts = {kCurseForgeApiHost}}) {}
  void route() const { server_.route(); }

  // GET and POST of path answer status and body.
  void answer(const std::string& path, int status, std::string body) {
    auto handler = [status, body = std::move(body)](const httplib::Request&,
                                                    httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    };
    server_.on("GET", path, handler);
    server_.on("POST", path, handler);
  }

  FakeServer& server() { return server_; }

 private:
  FakeServer server_;
};

}  // namespace cv::test
