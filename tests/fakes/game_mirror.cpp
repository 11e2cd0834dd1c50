/*
 * Turns real version and profile documents into ones whose downloads are answered by local fakes.
 * For each file it makes up bytes, serves them, and writes the new address, SHA-1 and size back
 * into the document, which is edited in place. publish_version() lists the result in the manifest
 * last, because the manifest entry holds the finished text. libraries_ and objects_ live as long
 * as the mirror, so later documents add to them.
 */
#include "fakes/game_mirror.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "fakes/zip_maker.hpp"
#include "base/digest.hpp"
#include "base/state_files.hpp"
#include "mc/libraries.hpp"

namespace cv::test {
namespace fs = std::filesystem;

namespace {

// A natives archive as the game ships them: libraries at the top, a
// META-INF folder that is left out when unpacking.
std::string natives_zip(const std::string& relative) {
  // With the process id, the counter keeps file names apart between threads and between test
  // processes that share the temporary folder.
  static std::atomic<int> counter{0};
  fs::path file = fs::temp_directory_path() / ("cv-natives-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(counter++) + ".zip");
  // For "a/b-natives-linux.jar" the stem is "b-natives-linux" and the library inside is
  // "libb-natives-linux.so".
  std::string stem = fs::path(relative).stem().string();
  write_zip(file, {{"META-INF/", ""},
                   {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                   {"lib" + stem + ".so", filler(relative, 4096)}});
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  in.close();
  fs::remove(file);
  return bytes;
}

void point_at(json& download, const ServedFile& file) {
  download["url"] = file.url;
  download["sha1"] = file.sha1;
  download["size"] = file.size;
}

}  // namespace

// A xorshift generator seeded from the hash of the text. std::hash promises equal results only
// within one run of a program, so never store these bytes or their SHA-1s as expected values.
std::string filler(const std::string& seed, std::size_t size) {
  std::string out;
  out.reserve(size);
  // Setting the lowest bit keeps the state from being zero, which xorshift would never leave.
  std::uint64_t state = std::hash<std::string>{}(seed) | 1;
  while (out.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each state gives 8 bytes, lowest first; a size of 10 takes 8 from the first and 2 from the
    // second.
    for (int k = 0; k < 8 && out.size() < size; ++k)
      out.push_back(static_cast<char>(state >> (8 * k)));
  }
  return out;
}

GameMirror::GameMirror() = default;

void GameMirror::route() const {
  meta.route();
  content.route();
  runtime.route();
}

// Libraries without "downloads" get a new base address; the others get each file entry rewritten.
// Entries without a name, or whose name gives no maven path, stay as they were.
void GameMirror::rewrite_libraries(json& document) {
  if (!document.contains("libraries")) return;
  for (auto& library : document["libraries"]) {
    if (!library.is_object() || !library.contains("name")) continue;
    std::string name = library["name"].get<std::string>();
    if (!library.contains("downloads")) {
      // A maven library: its files sit at the maven path under the base address.
      auto relative = mc::maven_path(name);
      if (!relative) continue;
      libraries_[*relative] = "maven " + name;
      content.add_library(*relative, libraries_[*relative]);
      library["url"] = std::string("https://") + kLibraryHost + "/";
      continue;
    }
    json& downloads = library["downloads"];
    if (downloads.contains("artifact")) {
      json& artifact = downloads["artifact"];
      std::string relative = artifact["path"].get<std::string>();
      // An artifact with an empty or absent URL names nothing to download, so it is left alone and
      // nothing is served for it.
      if (!artifact.value("url", std::string()).empty()) {
        libraries_[relative] = "library " + name + "\n" + filler(relative, 2048);
        point_at(artifact, content.add_library(relative, libraries_[relative]));
      }
    }
    if (downloads.contains("classifiers")) {
      for (auto& [classifier, file] : downloads["classifiers"].items()) {
        std::string relative = file["path"].get<std::string>();
        libraries_[relative] = natives_zip(relative);
        point_at(file, content.add_library(relative, libraries_[relative]));
      }
    }
  }
}

// Objects are looked up by their original hash, so two names that share a hash in the real index
// also share one served object, even across versions. The served object has a new hash, that of
// its filler bytes.
json GameMirror::serve_asset_index(const std::string& id, const json& index,
                                   AssetIndexFlags flags) {
  std::map<std::string, ServedFile> named;
  for (const auto& [name, object] : index["objects"].items()) {
    std::string hash = object["hash"].get<std::string>();
    auto found = objects_.find(hash);
    if (found == objects_.end()) {
      std::size_t size = object["size"].get<std::size_t>();
      found = objects_.emplace(hash, content.add_asset_object(filler(hash, size))).first;
    }
    named[name] = found->second;
  }
  std::string text = asset_index_text(named, flags);
  // The path holds the hash of the text, so an index with other contents gets another address.
  auto file = meta.serve("/v1/packages/" + sha1_hex(as_bytes(text)) + "/" + id + ".json", text);
  return {{"id", id}, {"sha1", file.sha1}, {"size", file.size}, {"url", file.path}};
}

json GameMirror::publish_version(json document, const json& index, const MirrorOptions& options) {
  std::string id = document["id"].get<std::string>();
  rewrite_libraries(document);

  auto jar =
      runtime.publish_client_jar(options.jar.value_or(filler("client " + id, options.jar_size)));
  // The content is left empty because point_at() reads only the address, SHA-1 and size.
  point_at(document["downloads"]["client"],
           {RuntimeSite::data_url(jar.path), jar.path, jar.sha1, jar.size, {}});

  // value_or() evaluates its argument even when the option is set, so the document needs an
  // "assetIndex" with an "id" in either case.
  std::string index_id =
      options.asset_index_id.value_or(document["assetIndex"]["id"].get<std::string>());
  document["assetIndex"] = serve_asset_index(index_id, index, options.asset_flags);
  // "assets" repeats the index id, so the two must change together.
  if (options.asset_index_id) document["assets"] = index_id;

  if (document.contains("logging")) {
    json& file = document["logging"]["client"]["file"];
    std::string log_id = file["id"].get<std::string>();
    // The version id in the text gives each version's configuration its own hash and so its own
    // path.
    std::string text = "<Configuration status=\"WARN\"><!-- " + id + " --></Configuration>\n";
    auto served =
        runtime.server().serve_file("/v1/objects/" + sha1_hex(as_bytes(text)) + "/" + log_id, text);
    point_at(file, {RuntimeSite::data_url(served.path), served.path, served.sha1, served.size, {}});
  }

  // Used for documents that have no "javaVersion" member.
  std::string component = "jre-legacy";
  if (document.contains("javaVersion"))
    component = document["javaVersion"]["component"].get<std::string>();
  runtime.publish_runtime(component, options.runtime);

  // Must stay last: dump() fixes the text that is served, and later edits to document would not
  // reach it.
  meta.add_version(
      {.id = id, .type = document.value("type", std::string("release")), .file = document.dump()});
  return document;
}

// The profile goes straight into the versions folder and is not listed in the manifest; only its
// libraries are served.
json GameMirror::install_profile(json profile, const fs::path& data) {
  rewrite_libraries(profile);
  std::string id = profile["id"].get<std::string>();
  fs::path file = data / "CorvaneLauncher" / "versions" / id / (id + ".json");
  if (!write_json_file(file, ordered_json::parse(profile.dump())))
    throw std::runtime_error("mirror: cannot write " + file.string());
  return profile;
}

}  // namespace cv::test
