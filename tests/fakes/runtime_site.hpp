#pragma once
// A fake of the game's runtime and jar hosts over HTTPS: the Java runtime
// listing on the launcher-metadata host, each component's file manifest, the
// runtime files and the client jars on the data host. Documents are built from
// small tables with real SHA-1s and sizes; every request is recorded.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"

namespace cv::test {

inline constexpr const char* kListingHost = "launchermeta.mojang.com";
inline constexpr const char* kDataHost = "piston-data.mojang.com";
inline constexpr const char* kListingPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// One member of a runtime's file manifest.
struct RuntimeMember {
  std::string path;
  std::string type = "file";  // "file", "directory" or "link"
  std::string content;        // file
  bool executable = false;    // file
  std::string target;         // link
};

struct RuntimeOptions {
  std::string platform = "linux";
  bool manifest_sha1 = true;  // false: the listing gives no SHA-1 for the manifest
};

class RuntimeSite {
 public:
  RuntimeSite();

  // Routes both hosts here and trusts the test CA.
  void route() const { server_.route(); }

  // Puts a component's manifest and files on the site and into the listing.
  void publish_runtime(const std::string& component, const std::vector<RuntimeMember>& members,
                       const RuntimeOptions& options = {});
  // Replaces the whole listing with this text (a broken or odd listing).
  void publish_listing_text(const std::string& text);
  // Answers the listing with a status instead.
  void fail_listing(int status);

  // A client jar on the data host; the file's path is its address's path.
  FakeFile publish_client_jar(std::string content);
  // "https://piston-data.mojang.com" + path.
  static std::string data_url(const std::string& path);

  // The manifest document of a component as published, and its address path.
  const std::string& manifest_text(const std::string& component) const;
  std::string manifest_path(const std::string& component) const;
  // The path on the site of a runtime file.
  std::string file_path(const std::string& component, const std::string& member) const;

  std::size_t listing_requests() const { return server_.count(kListingPath); }
  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

 private:
  void publish_listing();

  // platform → component → manifest member of the listing entry
  std::map<std::string, std::map<std::string, nlohmann::ordered_json>> listing_;
  std::map<std::string, std::string> manifests_;       // component → text
  std::map<std::string, std::string> manifest_paths_;  // component → path
  std::map<std::string, std::string> file_paths_;      // component + "/" + member → path
  // Last: it stops serving before the tables its answers read are gone.
  FakeServer server_;
};

// A runtime whose "bin/java" is a script that runs this machine's java, with
// a library file, a folder and a link beside it.
std::vector<RuntimeMember> script_runtime();

}  // namespace cv::test
