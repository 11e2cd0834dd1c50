#include "packs/instance_index.hpp"

#include "base/unicode.hpp"
#include "content/kinds.hpp"
#include "installed/content_scan.hpp"
#include "packs/own_files.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(key));
  return it == value.end() ? nullptr : &*it;
}

// The catalogue's file of this SHA-1 in the answer, or nothing.
const json* matching_file(const json& known, const std::string& sha1) {
  const json* version = member(known, sha1);
  const json* files = version ? member(*version, "files") : nullptr;
  if (!files || !files->is_array()) return nullptr;
  for (const auto& file : *files) {
    const json* hashes = member(file, "hashes");
    const json* own = hashes ? member(*hashes, "sha1") : nullptr;
    if (own && own->is_string() && *own == sha1) return &file;
  }
  return nullptr;
}

std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Every file of the folders travels whatever its name (a zip mod, a shader's
// settings, a notes.txt): switched-off ones stay with the sharer, and the
// launcher's own (a download an install still waits for) are no files of the
// instance.
bool travels(std::string_view, std::string_view name) {
  return !name.ends_with(content::kDisabledSuffix) && !is_launcher_file(name);
}

}  // namespace

Result<std::vector<ShareFile>> collect_share_files(const fs::path& game_dir) {
  auto scanned = installed::hash_content_files(game_dir, travels);
  if (!scanned) return std::unexpected(scanned.error());
  std::vector<ShareFile> files;
  for (auto& file : *scanned)
    files.push_back({*content::content_folder(file.kind) + "/" + file.file, file.size,
                     std::move(file.sha1)});
  return files;
}

Result<json> known_versions(const std::vector<ShareFile>& files) {
  std::vector<std::string> hashes;
  for (const auto& file : files) hashes.push_back(file.sha1);
  // A refusing catalogue knows none of the files: they are left out (or go
  // into an export as overrides) and the share or export still goes ahead.
  return installed::versions_by_hash(hashes, catalogue::AnswerStatus::any);
}

SortedFiles sort_share_files(const std::vector<ShareFile>& files, const json& known) {
  SortedFiles sorted;
  for (const auto& file : files) {
    const json* match = matching_file(known, file.sha1);
    const json* url = match ? member(*match, "url") : nullptr;
    // Without an address the friend's installer would refuse the whole pack.
    if (url && url->is_string()) {
      const json* hashes = member(*match, "hashes");
      const json* sha512 = hashes ? member(*hashes, "sha512") : nullptr;
      sorted.entries.push_back({{"downloads", json::array({*url})},
                                {"fileSize", file.size},
                                {"hashes", {{"sha1", file.sha1},
                                            {"sha512", sha512 ? *sha512 : json(nullptr)}}},
                                {"path", file.path}});
      continue;
    }
    std::string name = file_name(file.path);
    if (!name.starts_with("corvane-client")) sorted.left_out.push_back(std::move(name));
  }
  return sorted;
}

json share_manifest(const mc::Instance& instance, json entries) {
  json dependencies = {{"minecraft", instance.version}};
  constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"fabric", "fabric-loader"}, {"quilt", "quilt-loader"}, {"forge", "forge"},
      {"neoforge", "neoforge"}};
  for (const auto& [loader, key] : kKeys)
    if (instance.loader == loader) dependencies[std::string(key)] = instance.loader_version;
  bool blank = trim_white_space(instance.name).empty();
  return {{"dependencies", std::move(dependencies)},
          {"files", std::move(entries)},
          {"formatVersion", 1},
          {"game", "minecraft"},
          {"name", blank ? instance.id : instance.name},
          {"summary", "Shared from the Corvane Launcher"},
          {"versionId", "1.0.0"}};
}

}  // namespace cv::packs
