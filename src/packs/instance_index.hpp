#pragma once
// An instance described as a Modrinth modpack index that names only files
// the catalogue serves, as share codes and ".mrpack" exports both build it.
// Pure apart from the content scan and the catalogue request named;
// blocking; no locks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::packs {

// One candidate file of a shared instance.
struct ShareFile {
  std::string path;  // "mods/<name>", "resourcepacks/<name>" or "shaderpacks/<name>"
  std::uint64_t size = 0;
  std::string sha1;  // 40 lower-case hex digits
};

// Every file (links followed) of "mods", "resourcepacks" and "shaderpacks",
// whatever its name, less those whose name ends in ".disabled" and the
// launcher's own (is_launcher_file); in the scan's order
// (installed::hash_content_files, on the blocking pool). Failure: the scan's.
Result<std::vector<ShareFile>> collect_share_files(const std::filesystem::path& game_dir);

// The catalogue's versions of the files' hashes (installed::versions_by_hash;
// no request for no files). The answer's status is not examined: a refusal's
// JSON body knows no file. Failures: "Couldn't reach Modrinth ({})", a body
// that is not JSON.
Result<json> known_versions(const std::vector<ShareFile>& files);

struct SortedFiles {
  json entries = json::array();        // the manifest's "files"
  std::vector<std::string> left_out;  // file names, without their folder
};

// A file is shared when the answer holds a version for its hash with a file
// of that SHA-1 and a download address; every other file is named in
// left_out, but the in-game client mod ("corvane-client...") is dropped unnamed.
SortedFiles sort_share_files(const std::vector<ShareFile>& files, const json& known);

// The index of the instance with these file entries; keys in byte order.
json share_manifest(const mc::Instance& instance, json entries);

}  // namespace cv::packs
