#pragma once
// The game's library and asset hosts over HTTPS at their real names: library
// files, asset objects (by hash) and any other file a test names, with real
// SHA-1s and sizes; plus builders of the version-file members that point at
// them. Requests are recorded by the server.
#include <cstdint>
#include <map>
#include <string>

#include "fakes/fake_server.hpp"
#include "base/json_records.hpp"

namespace cv::test {

inline constexpr const char* kLibraryHost = "libraries.minecraft.net";
inline constexpr const char* kAssetHost = "resources.download.minecraft.net";

struct ServedFile {
  std::string url;   // https://<host><path>
  std::string path;  // the request path
  std::string sha1;
  std::uint64_t size = 0;
  std::string content;
};

class GameContent {
 public:
  GameContent();

  // Sends both hosts here and trusts the test CA.
  void route() const { server_.route(); }

  // At https://libraries.minecraft.net/<relative>.
  ServedFile add_library(const std::string& relative, std::string content);
  // At https://resources.download.minecraft.net/<first two of hash>/<hash>.
  ServedFile add_asset_object(std::string content);
  // Anything else (an asset index, a logging configuration) on one of the hosts.
  ServedFile add_file(const std::string& host, const std::string& path, std::string content);

  FakeServer& server() { return server_; }

 private:
  FakeServer server_;
};

// A library element with "downloads"."artifact" pointing at file.
json library_with_artifact(const std::string& name, const std::string& relative,
                           const ServedFile& file);

// An asset index document: name -> object, with the legacy flags when set.
struct AssetIndexFlags {
  bool is_virtual = false;
  bool map_to_resources = false;
};
std::string asset_index_text(const std::map<std::string, ServedFile>& objects,
                             AssetIndexFlags flags = {});

// A version's "assetIndex" member for an index served as file.
json asset_index_member(const std::string& id, const ServedFile& file);

// A version's "logging" member for a configuration served as file.
json logging_member(const std::string& id, const ServedFile& file);

}  // namespace cv::test
