#pragma once
// A fake of the game's version-manifest host over HTTPS at its real name: the
// manifest at "/mc/game/version_manifest_v2.json", built from a small table,
// and each version file at "/v1/packages/<sha1>/<id>.json" with its real SHA-1
// and size. Other fakes put their own files on the same host with serve().
// Every request is recorded by the server.
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"

namespace cv::test {

inline constexpr const char* kMetaHost = "piston-meta.mojang.com";
inline constexpr const char* kVersionManifestPath = "/mc/game/version_manifest_v2.json";

// One row of the manifest.
struct ListedVersion {
  std::string id;
  std::string type = "release";
  std::string file;                  // the version file's text
  bool give_sha1 = true;             // false: the row has no "sha1"
  std::optional<std::string> sha1;   // a wrong SHA-1 to announce instead of the real one
  std::string release_time = "2024-01-01T00:00:00+00:00";
};

class GameServers {
 public:
  GameServers();

  // Sends the host here and trusts the test CA.
  void route() const { server_.route(); }

  // Serves the version file and adds its row to the manifest (rows keep the
  // order they were added in). Answers the served file with its full address.
  FakeFile add_version(const ListedVersion& version);
  void set_latest(std::string release, std::string snapshot);
  // Replaces the manifest with this text until the next add_version.
  void publish_manifest_text(const std::string& text);
  void fail_manifest(int status);

  // Any other document on the host; the answer's path is the full address.
  FakeFile serve(const std::string& path, std::string content);
  // "https://piston-meta.mojang.com" + path.
  static std::string url(const std::string& path);

  std::size_t manifest_requests() const { return server_.count(kVersionManifestPath); }
  std::size_t requests_for(const std::string& path) const { return server_.count(path); }
  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

 private:
  void publish_manifest();

  std::vector<ListedVersion> rows_;
  std::vector<std::string> row_urls_;
  std::string latest_release_, latest_snapshot_;
  // Last: it stops serving before the tables its answers read are gone.
  FakeServer server_;
};

}  // namespace cv::test
