#pragma once
// The Modrinth catalogue over HTTPS at its real names, from small tables:
// the API (api.modrinth.com: /v2/search, /v2/project/{id|slug},
// /v2/project/{id}/version filtered by game version and loader,
// /v2/version/{id}, POST /v2/version_files by SHA-1; the identification and
// update routes: GET /v2/version_file/{sha1}, /v2/project/{id}/members,
// /v2/projects?ids=, POST /v2/version_files/update) and the file host (cdn.modrinth.com) serving each
// version's files with their real SHA-1s and sizes. Any route can be made to
// answer any status or body instead. Requests are recorded by the server.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "base/json_records.hpp"
#include "fakes/zip_maker.hpp"

namespace cv::test {

inline constexpr const char* kModrinthApiHost = "api.modrinth.com";
inline constexpr const char* kModrinthCdnHost = "cdn.modrinth.com";

struct CatalogueProject {
  std::string id;
  std::string slug;
  std::string title;
  std::string icon_url;
  std::string project_type = "mod";
  // Merged into the served project document (page fields: body, gallery, ...).
  json extra = json::object();
};

struct CatalogueFile {
  std::string filename;
  std::string content;
  bool primary = true;
};

struct CatalogueDependency {
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::string type = "required";
};

struct CatalogueVersion {
  std::string id;
  std::string project_id;
  std::string version_number;
  std::string version_type = "release";
  std::vector<std::string> game_versions{"1.20.1"};
  std::vector<std::string> loaders{"fabric"};
  std::vector<CatalogueFile> files;
  std::vector<CatalogueDependency> dependencies;
  std::string date_published = "2024-01-01T00:00:00Z";
  std::string changelog;
};

class ModrinthFake {
 public:
  ModrinthFake();
  void route() const { server_.route(); }

  void add_project(const CatalogueProject& project);
  // Listed after the versions added before it (the catalogue lists newest
  // first). Answers the version document as served.
  json add_version(const CatalogueVersion& version);
  // A project with one release for 1.20.1 on Fabric holding one jar, whose
  // fabric.mod.json names mod_id and requires depends; the version requires
  // the projects in needs.
  json add_mod(const std::string& id, const std::string& mod_id,
               const std::vector<std::string>& needs = {},
               const std::vector<std::string>& depends = {});

  // POST /v2/version_files answers each SHA-1 of a served file with its
  // version; this makes a hash answer the given version document instead.
  void set_hash_version(const std::string& sha1, json version);

  // The body of every /v2/search answer.
  void set_search_answer(json answer);

  // path (as the server sees it, decoded) answers status and body for GET
  // and POST from now on, whatever the tables hold.
  void answer(const std::string& path, int status, std::string body,
              std::string content_type = "application/json");
  // A body of size bytes, announced by its length or sent in chunks.
  void answer_huge(const std::string& path, std::size_t size, bool chunked);

  // The path of a version file on the file host.
  static std::string file_path(const CatalogueVersion& version, const CatalogueFile& file);

  // Requests that reached the file host.
  std::size_t downloads() const;
  // Requests of one method and decoded path.
  std::size_t count(const std::string& method, const std::string& path) const;

  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

  // --- identification and update routes ---

  // GET /v2/project/{id}/members answers this array (else []).
  void set_members(const std::string& project, json members);
  // POST /v2/version_files/update answers this version for the hash in place
  // of the newest listed version of its project that suits the body's filters.
  void set_update_version(const std::string& sha1, json version);
  // The nth request (from 1) of any method to path answers status with an
  // empty JSON object; the others go on as usual.
  void fail_call(const std::string& path, std::size_t nth, int status);
  // The JSON bodies POSTed to path, in order (a body that is not JSON is null).
  std::vector<json> posted(const std::string& path) const;

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  void answer_hashes(const httplib::Request& request, httplib::Response& response);  // under lock_
  void answer_updates(const httplib::Request& request, httplib::Response& response);  // under lock_
  void answer_projects(const httplib::Request& request, httplib::Response& response);  // under lock_
  const json* version_of_hash(const std::string& sha1) const;                          // under lock_
  json project_document(const CatalogueProject& project) const;

  mutable std::mutex lock_;
  std::vector<CatalogueProject> projects_;
  std::vector<json> versions_;  // as served, in listing order
  json search_ = {{"hits", json::array()}, {"total_hits", 0}};
  std::map<std::string, json> hash_versions_;
  std::map<std::string, json> members_;
  std::map<std::string, json> update_versions_;
  std::map<std::string, std::pair<std::size_t, int>> failing_calls_;
  std::map<std::string, std::size_t> calls_;
  // Last: it stops serving before the tables its answers read are gone.
  FakeServer server_;
};

// A jar (zip bytes) with a fabric.mod.json naming id and requiring depends.
std::string fabric_jar(const std::string& id, const std::vector<std::string>& depends = {},
                       const std::vector<std::string>& provides = {});

// --- modpacks ---
// A ".mrpack": the index, then the other entries in order.
std::string mrpack_bytes(const json& index, const std::vector<ZipEntry>& entries = {});

}  // namespace cv::test
