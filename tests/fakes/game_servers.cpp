/*
 * Keeps a table of version rows and rebuilds the whole manifest from it after each change, handing
 * the text to the HTTPS server. A version file is stored under a path that holds its own SHA-1, so
 * its address is known only once its text has been hashed. rows_ and row_urls_ run in parallel:
 * entry i of one belongs to entry i of the other, so both must grow together.
 */
#include "fakes/game_servers.hpp"

#include <nlohmann/json.hpp>

namespace cv::test {

GameServers::GameServers()
    : server_(FakeServer::Options{.tls = true, .hosts = {kMetaHost}}) {
  // Serves a manifest with an empty "versions" array from the start, before any row is added.
  publish_manifest();
}

std::string GameServers::url(const std::string& path) {
  return std::string("https://") + kMetaHost + path;
}

FakeFile GameServers::serve(const std::string& path, std::string content) {
  auto file = server_.serve_file(path, std::move(content));
  file.path = url(path);
  return file;
}

FakeFile GameServers::add_version(const ListedVersion& version) {
  // Made only for its SHA-1, which the served path needs; the file that is returned comes from
  // serve().
  auto file = make_file("", version.file);
  auto served = serve("/v1/packages/" + file.sha1 + "/" + version.id + ".json", version.file);
  rows_.push_back(version);
  row_urls_.push_back(served.path);
  publish_manifest();
  return served;
}

void GameServers::set_latest(std::string release, std::string snapshot) {
  latest_release_ = std::move(release);
  latest_snapshot_ = std::move(snapshot);
  publish_manifest();
}

void GameServers::publish_manifest_text(const std::string& text) {
  server_.serve_json(kVersionManifestPath, text);
}

void GameServers::fail_manifest(int status) { server_.serve_status(kVersionManifestPath, status); }

void GameServers::publish_manifest() {
  nlohmann::ordered_json manifest;
  manifest["latest"] = {{"release", latest_release_}, {"snapshot", latest_snapshot_}};
  auto& list = manifest["versions"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& row = rows_[i];
    nlohmann::ordered_json entry = {{"id", row.id}, {"type", row.type}, {"url", row_urls_[i]},
                                    {"time", row.release_time}};
    // A planted SHA-1 wins over the computed one. With give_sha1 false the member is left out
    // altogether, even when sha1 is set.
    if (row.give_sha1) entry["sha1"] = row.sha1.value_or(make_file("", row.file).sha1);
    entry["releaseTime"] = row.release_time;
    entry["complianceLevel"] = 1;
    list.push_back(std::move(entry));
  }
  publish_manifest_text(manifest.dump());
}

}  // namespace cv::test
