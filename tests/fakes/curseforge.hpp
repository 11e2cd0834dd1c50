#pragma once
// The CurseForge API (api.curseforge.com, version 1) and its file host
// (edge.forgecdn.net) over HTTPS at their real names, from small tables:
// GET /v1/mods/{id}, /v1/mods/{id}/description, /v1/mods/{id}/files
// (pageSize, gameVersion, modLoaderType), /v1/mods/{id}/files/{file},
// /v1/mods/search; POST /v1/mods/files {"fileIds"} and /v1/mods {"modIds"}.
// Every request the tables answer must carry the test key in "x-api-key"
// ahead of "Accept" (a TLS front shows the fake the order): a wrong key
// answers 403, a wrong order 400. The file host needs no key. Any path can be
// made to answer any status or body instead, whatever the headers. Requests
// are recorded with their headers.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "fakes/tls_front.hpp"
#include "base/json_records.hpp"

namespace cv::test {

inline constexpr const char* kCurseForgeApiHost = "api.curseforge.com";
inline constexpr const char* kCurseForgeFileHost = "edge.forgecdn.net";
inline constexpr const char* kCurseForgeTestKey = "test-key";

struct CurseForgeFile {
  std::uint64_t id = 0;
  std::string display_name;
  std::string file_name;
  std::string content;
  std::string date = "2024-01-01T00:00:00Z";
  int release_type = 1;  // 1 release, 2 beta, 3 alpha
  // Game versions and loader names ("Fabric", "Forge", ...), as CurseForge mixes them.
  std::vector<std::string> game_versions{"1.20.1", "Fabric"};
  std::vector<std::uint64_t> required;  // mod ids
  bool downloadable = true;             // false: "downloadUrl" is null
};

class CurseForgeFake {
 public:
  CurseForgeFake();
  void route() const;

  // data is the mod record as served under "data"; it must hold "id".
  void add_mod(json data);
  void set_description(std::uint64_t mod, std::string html);
  // Listed after the files added before it; answers the file record as served.
  json add_file(std::uint64_t mod, const CurseForgeFile& file);
  void set_search_answer(json answer);

  // GET and POST of path answer status and body, whatever the headers.
  void answer(const std::string& path, int status, std::string body);

  // The address a file's bytes are served at.
  static std::string file_url(const CurseForgeFile& file);

  // Requests of one method and decoded path.
  std::size_t count(const std::string& method, const std::string& path) const;

  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);  // takes lock_
  bool key_and_order_pass(const httplib::Request& request, httplib::Response& response) const;

  mutable std::mutex lock_;
  std::vector<json> mods_;
  std::map<std::uint64_t, std::string> descriptions_;
  std::vector<std::pair<std::uint64_t, json>> files_;  // mod id, record; in listing order
  json search_ = {{"data", json::array()},
                  {"pagination", {{"index", 0}, {"pageSize", 20}, {"resultCount", 0}, {"totalCount", 0}}}};
  // Last: it stops serving before the tables its answers read are gone.
  FakeServer server_;
  TlsFront front_;
};

}  // namespace cv::test
