/*
 * Turns a Release into routes on a FakeServer: a JSON manifest that names the installer, and an
 * installer route that answers with a bare status or with the bytes. Clips get routes of their
 * own. The installer's handler picks one of three ways to announce the body's length, and content
 * providers then hand the body out a piece at a time.
 */
#include "fakes/update_site.hpp"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

namespace cv::test {
namespace {

// Small pieces, so a client sees the body arrive in many parts.
constexpr std::size_t kPiece = 4096;

}  // namespace

UpdateSite::UpdateSite(std::vector<std::string> hosts)
    : server_(FakeServer::Options{.tls = true, .hosts = std::move(hosts), .threads = 8}) {}

std::string UpdateSite::manifest_url() const { return server_.base_url() + kManifestPath; }

void UpdateSite::serve_clip(const std::string& file, std::string bytes) {
  server_.serve("/launcher/clips/" + file, std::move(bytes), "video/mp4");
}

void UpdateSite::serve_clip_status(const std::string& file, int status) {
  server_.serve_status("/launcher/clips/" + file, status);
}

void UpdateSite::serve_endless_clip(const std::string& file) {
  server_.on("GET", "/launcher/clips/" + file, [](const httplib::Request&, httplib::Response& res) {
    // The provider never calls sink.done(), so the response ends only when a write fails.
    res.set_chunked_content_provider("video/mp4", [](std::size_t, httplib::DataSink& sink) {
      static const std::string piece(kPiece, 'x');
      return sink.write(piece.data(), piece.size());  // false once the client has gone
    });
  });
}

void UpdateSite::publish_manifest(const std::string& json_text) {
  server_.serve_json(kManifestPath, json_text);
}

void UpdateSite::publish(const Release& release) {
  nlohmann::ordered_json manifest;
  manifest["version"] = release.version;
  // Without notes the key is left out altogether, not written as null.
  if (release.notes) manifest["notes"] = *release.notes;
  manifest["pub_date"] = "2026-01-01T00:00:00Z";
  nlohmann::ordered_json entry = {{"url", server_.base_url() + release.installer_path},
                                  {"signature", release.signature}};
  // The Windows entry is written for each release, so with linux_entry false the manifest still
  // lists a platform, just not linux-x86_64.
  manifest["platforms"]["windows-x86_64"] = {{"url", server_.base_url() + "/setup.exe"},
                                             {"signature", "unused"}};
  if (release.linux_entry) manifest["platforms"]["linux-x86_64"] = entry;
  publish_manifest(manifest.dump());

  // The manifest is already published at this point, so a client can read it normally and meets
  // the status only when it asks for the installer.
  if (release.installer_status != 200) {
    server_.serve_status(release.installer_path, release.installer_status);
    return;
  }
  // The providers run after the handler has returned, and perhaps after the Release is gone, so
  // they share ownership of a copy of the bytes.
  auto body = std::make_shared<std::string>(release.installer);
  bool sized = release.announce_size;
  auto claimed = release.claimed_size;
  server_.on("GET", release.installer_path, [body, sized, claimed](const httplib::Request&,
                                                                   httplib::Response& res) {
    // A claimed size wins over announce_size. With 5000 real bytes and 10000 claimed, the client
    // gets pieces of 4096 and 904, then offset 5000 returns false and the body stops short.
    if (claimed) {
      res.set_content_provider(static_cast<std::size_t>(*claimed), "application/octet-stream",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= body->size()) return false;  // ends the connection
                                 return sink.write(body->data() + offset,
                                                   std::min(kPiece, body->size() - offset));
                               });
      return;
    }
    if (sized) {
      // The library stops asking once the announced length is sent, so no end check is needed:
      // 10000 bytes go out as 4096, 4096 and 1808.
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset,
                                                   std::min(kPiece, body->size() - offset));
                               });
      return;
    }
    // Chunked: the client is told no size.
    res.set_chunked_content_provider("application/octet-stream",
                                     [body](std::size_t offset, httplib::DataSink& sink) {
                                       // With no length given, only sink.done() ends the body;
                                       // returning true alone would have the provider called
                                       // again. An empty installer comes here on the first call.
                                       if (offset >= body->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(body->data() + offset,
                                                         std::min(kPiece, body->size() - offset));
                                     });
  });
}

}  // namespace cv::test
