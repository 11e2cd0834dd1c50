/*
 * Turns a version id into one JSON document in two steps: read_version_chain follows
 * "inheritsFrom" from file to file, and merge_version_json folds that list from the root back to
 * the requested version. A link comes from its local file when that holds an object; otherwise it
 * is downloaded through the manifest to the same path and read again. The merge works on copies,
 * so the chain handed to it stays as it was.
 */
#include "mc/version_files.hpp"

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/game_download.hpp"
#include "mc/instance.hpp"
#include "mc/version_catalogue.hpp"
#include "net/download.hpp"

namespace cv::mc {
namespace {

// A version file is an object; any other JSON counts as malformed, so it is
// fetched again or refused instead of being merged into nothing.
std::optional<json> read_version_file(const std::filesystem::path& path) {
  auto document = read_json_file(path);
  if (!document || !document->is_object()) return std::nullopt;
  return document;
}

// Reads the file of id, fetching it through the manifest when it is missing
// or malformed.
Result<json> read_or_fetch(const std::string& id) {
  auto path = version_json_path(id);
  if (auto local = read_version_file(path)) return std::move(*local);
  auto manifest = load_version_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  const VersionEntry* entry = nullptr;
  // entry points into manifest->versions, so manifest has to stay alive and unchanged until the
  // download job is built.
  for (const auto& one : manifest->versions)
    if (one.id == id) {
      entry = &one;
      break;
    }
  if (entry == nullptr) return fail("Minecraft " + excerpt(id) + " isn't in Mojang's version list.");
  net::DownloadJob job{entry->url, path, std::nullopt, std::nullopt};
  // An empty digest leaves job.sha1 unset, so the job doesn't carry an empty string as the digest
  // to expect.
  if (!entry->sha1.empty()) job.sha1 = entry->sha1;
  if (auto done = net::download_file(job); !done) return std::unexpected(done.error());
  // A finished download can still hold something other than an object, so it passes the same check
  // as a local file.
  if (auto fetched = read_version_file(path)) return std::move(*fetched);
  return fail("The file for Minecraft " + excerpt(id) + " couldn't be read.");
}

json array_or_empty(const json& object, const char* key) {
  if (!object.is_object()) return json::array();
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : json::array();
}

void merge_arguments(json& result, const json& child_arguments) {
  auto it = result.find("arguments");
  json merged = it != result.end() && it->is_object() ? *it : json::object();
  // Both lists are written even when neither side has one. Parent game [a] with child game [b]
  // gives [a, b]; other members of "arguments" stay as the parent has them.
  for (const char* key : {"game", "jvm"}) {
    json list = array_or_empty(merged, key);
    for (const auto& item : array_or_empty(child_arguments, key)) list.push_back(item);
    merged[key] = std::move(list);
  }
  result["arguments"] = std::move(merged);
}

void merge_one(json& result, const json& child) {
  // Every merged descendant leaves both argument lists, so readers of a
  // merged document always find them.
  if (!child.contains("arguments")) merge_arguments(result, json::object());
  for (auto it = child.begin(); it != child.end(); ++it) {
    const std::string& key = it.key();
    if (key == "libraries") {
      // The reverse order of the arguments: child [c] over an already merged [p, r] gives [c, p,
      // r].
      json list = it->is_array() ? *it : json::array();
      for (const auto& item : array_or_empty(result, "libraries")) list.push_back(item);
      result["libraries"] = std::move(list);
    } else if (key == "arguments") {
      merge_arguments(result, *it);
    } else if (key != "inheritsFrom") {
      result[key] = *it;
    }
  }
}

}  // namespace

std::filesystem::path version_json_path(std::string_view id) {
  std::string name(id);
  return data_dir() / "versions" / name / (name + ".json");
}

Result<std::vector<json>> read_version_chain(std::string_view id) {
  std::vector<json> chain;
  std::optional<std::string> next = std::string(id);
  while (next) {
    // Tested only when another link is wanted: six documents pass if the sixth names no parent,
    // and a seventh is never read.
    if (chain.size() >= kMaxVersionChain)
      return fail("These version files refer to each other in a loop.");
    // A parent's id comes out of a file and becomes a folder and file name, so each link is
    // checked before a path is built from it.
    if (auto ok = check_name(*next); !ok) return std::unexpected(ok.error());
    auto document = read_or_fetch(*next);
    if (!document) return std::unexpected(document.error());
    chain.push_back(std::move(*document));
    next.reset();
    const json& last = chain.back();
    if (last.is_object())
      if (auto parent = last.find("inheritsFrom"); parent != last.end() && parent->is_string())
        next = parent->get<std::string>();
  }
  return chain;
}

json merge_version_json(const std::vector<json>& chain) {
  if (chain.empty()) return nullptr;
  json result = chain.back();
  // The root is already in result, so the fold starts one past it: [child, parent, root] merges
  // parent, then child. The empty chain has returned above, which keeps rbegin() + 1 valid.
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (!result.is_object()) result = json::object();
    if (!it->is_object() || it->empty()) continue;
    merge_one(result, *it);
  }
  return result;
}

std::optional<std::string> json_sha1(const json& value) {
  return json_nonempty_string(value, "sha1");
}

std::vector<std::string> json_string_list(const json* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& item : *value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace cv::mc
