#pragma once
// A fake update site over HTTPS: the manifest at "/launcher/latest.json",
// installers beside it and clips under "/launcher/clips/", for the hosts it
// is routed for.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"

namespace cv::test {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string installer;  // the file's bytes
  std::string signature;  // base64 of its minisign signature file
  std::string installer_path = "/downloads/corvane-launcher-setup";
  bool announce_size = true;  // false: chunked, no Content-Length
  // A Content-Length announced instead of the real one; the connection ends
  // after the real bytes.
  std::optional<std::uint64_t> claimed_size;
  int installer_status = 200;
  bool linux_entry = true;
};

inline constexpr const char* kManifestPath = "/launcher/latest.json";

class UpdateSite {
 public:
  explicit UpdateSite(std::vector<std::string> hosts = {"updates.corvane.net"});

  // Routes the hosts here and trusts the test CA.
  void route() const { server_.route(); }
  // "https://<first host>/launcher/latest.json".
  std::string manifest_url() const;

  void publish(const Release& release);
  void publish_manifest(const std::string& json_text);

  // A clip file: its bytes, a bare status, or a body that never ends.
  void serve_clip(const std::string& file, std::string bytes);
  void serve_clip_status(const std::string& file, int status);
  void serve_endless_clip(const std::string& file);
  std::size_t clip_requests(const std::string& file) const {
    return server_.count("/launcher/clips/" + file);
  }

  std::size_t manifest_requests() const { return server_.count(kManifestPath); }
  std::size_t installer_requests(const std::string& path = Release{}.installer_path) const {
    return server_.count(path);
  }
  std::size_t request_count() const { return server_.requests().size(); }
  FakeServer& server() { return server_; }

 private:
  FakeServer server_;
};

}  // namespace cv::test
