/*
 * Serves library and asset files from one HTTPS fake that answers to two host names, and builds
 * the JSON members that point at them. A ServedFile carries the URL, hash and size from add_file()
 * to the builders, so the documents agree with the bytes served.
 */
#include "fakes/game_content.hpp"

#include "base/digest.hpp"

namespace cv::test {

GameContent::GameContent()
    : server_(FakeServer::Options{.tls = true, .hosts = {kLibraryHost, kAssetHost}}) {}

// The host only shapes the URL. Handlers are keyed by path alone, so a path answers on both hosts
// and a second file at the same path replaces the first.
ServedFile GameContent::add_file(const std::string& host, const std::string& path,
                                 std::string content) {
  FakeFile file = server_.serve_file(path, std::move(content));
  return {"https://" + host + path, path, file.sha1, file.size, file.content};
}

ServedFile GameContent::add_library(const std::string& relative, std::string content) {
  return add_file(kLibraryHost, "/" + relative, std::move(content));
}

ServedFile GameContent::add_asset_object(std::string content) {
  // Hashed before content is moved away; a hash starting "ab12" is served under "/ab/ab12...".
  std::string hash = sha1_hex(as_bytes(content));
  return add_file(kAssetHost, "/" + hash.substr(0, 2) + "/" + hash, std::move(content));
}

json library_with_artifact(const std::string& name, const std::string& relative,
                           const ServedFile& file) {
  return {{"name", name},
          {"downloads",
           {{"artifact",
             {{"path", relative}, {"url", file.url}, {"sha1", file.sha1}, {"size", file.size}}}}}};
}

std::string asset_index_text(const std::map<std::string, ServedFile>& objects,
                             AssetIndexFlags flags) {
  // Starts as an empty object so that an index without entries still has "objects": {}.
  json index = {{"objects", json::object()}};
  for (const auto& [name, file] : objects)
    index["objects"][name] = {{"hash", file.sha1}, {"size", file.size}};
  if (flags.is_virtual) index["virtual"] = true;
  if (flags.map_to_resources) index["map_to_resources"] = true;
  return index.dump();
}

json asset_index_member(const std::string& id, const ServedFile& file) {
  return {{"id", id}, {"sha1", file.sha1}, {"size", file.size}, {"url", file.url}};
}

json logging_member(const std::string& id, const ServedFile& file) {
  return {{"client",
           {{"argument", "-Dlog4j.configurationFile=${path}"},
            {"file", {{"id", id}, {"sha1", file.sha1}, {"size", file.size}, {"url", file.url}}},
            {"type", "log4j2-xml"}}}};
}

}  // namespace cv::test
