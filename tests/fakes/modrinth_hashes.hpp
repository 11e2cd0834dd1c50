#pragma once
// The catalogue's answers a shared instance needs, over HTTPS at the real
// names: POST api.modrinth.com/v2/version_files answers, for each hash it
// knows, a version whose "files" hold that file (its SHA-1 and SHA-512 and
// a "url" on cdn.modrinth.com), and cdn.modrinth.com serves the files. A
// hash can be given any version document, and the whole answer any status
// and body. Requests are recorded by the server.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fakes/fake_server.hpp"
#include "main/json_records.hpp"

namespace cv::test {

class ModrinthHashes {
 public:
  ModrinthHashes();
  void route() const { server_.route(); }

  struct Known {
    std::string sha1;
    std::string sha512;
    std::string url;
  };
  // Makes the content a catalogue file served at "/data/<name>".
  Known add_file(const std::string& name, const std::string& content);
  // The version answered for sha1 from now on, as it is.
  void set_version(const std::string& sha1, json version);
  // Every /version_files answer from now on.
  void answer_version_files(int status, std::string body);

  FakeServer& server() { return server_; }

 private:
  FakeServer server_;
  mutable std::mutex lock_;
  std::map<std::string, json> versions_;  // sha1 -> version document
  std::optional<std::pair<int, std::string>> answer_;
};

}  // namespace cv::test
