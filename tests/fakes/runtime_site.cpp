#include "fakes/runtime_site.hpp"

#include <nlohmann/json.hpp>

#include "base/digest.hpp"

namespace cv::test {

RuntimeSite::RuntimeSite()
    : server_(FakeServer::Options{.tls = true, .hosts = {kListingHost, kDataHost}}) {
  publish_listing();
}

std::string RuntimeSite::data_url(const std::string& path) {
  return std::string("https://") + kDataHost + path;
}

void RuntimeSite::publish_runtime(const std::string& component,
                                  const std::vector<RuntimeMember>& members,
                                  const RuntimeOptions& options) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& m : members) {
    nlohmann::ordered_json entry{{"type", m.type}};
    if (m.type == "file") {
      auto file =
          make_file("/v1/objects/" + sha1_hex(as_bytes(m.content)) + "/" + component + "/" + m.path,
                    m.content);
      server_.serve(file.path, file.content);
      file_paths_[component + "/" + m.path] = file.path;
      entry["downloads"]["raw"] = {
          {"sha1", file.sha1}, {"size", file.size}, {"url", data_url(file.path)}};
      entry["executable"] = m.executable;
    } else if (m.type == "link") {
      entry["target"] = m.target;
    }
    files[m.path] = entry;
  }
  std::string text = nlohmann::ordered_json{{"files", files}}.dump();
  auto manifest = make_file("/v1/packages/" + sha1_hex(as_bytes(text)) + "/manifest.json", text);
  server_.serve_json(manifest.path, manifest.content);
  manifests_[component] = text;
  manifest_paths_[component] = manifest.path;

  nlohmann::ordered_json member{{"size", manifest.size},
                                {"url", std::string("https://") + kListingHost + manifest.path}};
  if (options.manifest_sha1) member["sha1"] = manifest.sha1;
  listing_[options.platform][component] = member;
  publish_listing();
}

void RuntimeSite::publish_listing() {
  nlohmann::ordered_json listing = nlohmann::ordered_json::object();
  listing["gamecore"] = nlohmann::ordered_json::object();
  for (const auto& [platform, components] : listing_) {
    auto& out = listing[platform] = nlohmann::ordered_json::object();
    for (const auto& [component, manifest] : components)
      out[component] = nlohmann::ordered_json::array(
          {{{"availability", {{"group", 1}, {"progress", 100}}},
            {"manifest", manifest},
            {"version", {{"name", "17.0.15"}, {"released", "2025-05-19T08:24:16+00:00"}}}}});
  }
  publish_listing_text(listing.dump());
}

void RuntimeSite::publish_listing_text(const std::string& text) {
  server_.serve_json(kListingPath, text);
}

void RuntimeSite::fail_listing(int status) { server_.serve_status(kListingPath, status); }

FakeFile RuntimeSite::publish_client_jar(std::string content) {
  auto sha1 = sha1_hex(as_bytes(content));
  return server_.serve_file("/v1/objects/" + sha1 + "/client.jar", std::move(content));
}

const std::string& RuntimeSite::manifest_text(const std::string& component) const {
  return manifests_.at(component);
}

std::string RuntimeSite::manifest_path(const std::string& component) const {
  return manifest_paths_.at(component);
}

std::string RuntimeSite::file_path(const std::string& component, const std::string& member) const {
  return file_paths_.at(component + "/" + member);
}

std::vector<RuntimeMember> script_runtime() {
  const std::string java =
      "#!/bin/sh\n"
      "# Stands in for a runtime's java: runs the machine's own.\n"
      "if [ -x /usr/bin/java ]; then exec /usr/bin/java \"$@\"; fi\n"
      "exec java \"$@\"\n";
  return {
      {.path = "bin", .type = "directory"},
      {.path = "bin/java", .content = java, .executable = true},
      {.path = "lib/modules", .content = std::string(3000, 'm')},
      {.path = "release", .content = "JAVA_VERSION=\"17.0.15\"\n"},
      {.path = "legal/LICENSE", .type = "link", .target = "../release"},
  };
}

}  // namespace cv::test
