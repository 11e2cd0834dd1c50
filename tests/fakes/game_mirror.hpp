#pragma once
// A loopback mirror of the game's servers for whole installs: the version
// manifest host, the library and asset hosts, and the runtime and jar hosts.
// A real version document is rewritten so that every file it names is served
// here with made-up contents and their real SHA-1s and sizes: library
// artifacts, natives archives (zip files with a META-INF folder), the client
// jar, the asset index and its objects, the logging configuration and the
// Java runtime component.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/game_content.hpp"
#include "fakes/game_servers.hpp"
#include "fakes/runtime_site.hpp"
#include "base/json_records.hpp"

namespace cv::test {

struct MirrorOptions {
  std::optional<std::string> asset_index_id;  // replaces the document's index id
  AssetIndexFlags asset_flags;
  std::size_t jar_size = 64 * 1024;
  std::optional<std::string> jar;  // the client jar's bytes instead of jar_size of filler
  std::vector<RuntimeMember> runtime = script_runtime();
};

class GameMirror {
 public:
  GameMirror();

  // Routes every host here and trusts the test CA.
  void route() const;

  // Serves the files of document and lists it in the manifest. The asset index
  // keeps the names and the sharing of hashes of index (its "objects"), with
  // new contents of the same sizes. Answers the document as served.
  json publish_version(json document, const json& index, const MirrorOptions& options = {});

  // Serves the maven libraries of a profile ("url" rewritten to the library
  // host) and writes the profile as the installed version file in data.
  json install_profile(json profile, const std::filesystem::path& data);

  // The made-up content served for a library's relative path.
  const std::string& library_content(const std::string& relative) const {
    return libraries_.at(relative);
  }
  // The request path of a library on the library host.
  static std::string library_path(const std::string& relative) { return "/" + relative; }

  GameServers meta;
  GameContent content;
  RuntimeSite runtime;

 private:
  void rewrite_libraries(json& document);
  json serve_asset_index(const std::string& id, const json& index, AssetIndexFlags flags);

  std::map<std::string, std::string> libraries_;  // relative path → content
  std::map<std::string, ServedFile> objects_;     // original hash → served object
};

// Bytes of the given size, the same for the same seed.
std::string filler(const std::string& seed, std::size_t size);

}  // namespace cv::test
