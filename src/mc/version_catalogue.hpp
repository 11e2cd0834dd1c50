#pragma once
// The game's version manifest: fetched afresh on every use, with the copy in
// "cache" standing in when the network fails. Blocking (run inside a command
// task); no locks: two writers of a cache file each replace it whole.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::mc {

struct VersionEntry {
  std::string id;
  std::string type;
  std::string url;
  std::string sha1;
  std::string releaseTime;
};

struct Manifest {
  std::map<std::string, std::string> latest;
  std::vector<VersionEntry> versions;
};

// The reply of get_versions.
struct LatestVersions {
  std::string latest_release;
  std::string latest_snapshot;
  std::vector<VersionEntry> versions;
};

// Says whether a fetched document can be used; its failure describes why not.
using JsonCheck = std::function<Result<>(const json&)>;

// How a fetched document takes a key given twice in one of its objects.
enum class RepeatedKeys {
  later_stands,  // as fetch_json reads it
  unreadable,    // the document is refused with the reader's description
};

// Fetches url; a document that passes usable (and, with
// RepeatedKeys::unreadable, repeats no key) replaces the cache file. When the
// fetch fails, or brings a document that is not usable, the cached copy
// stands in if it parses and is usable; otherwise the fetch's failure (or
// the reason the fetched document was refused) is answered.
Result<json> fetch_json_cached(std::string_view url, const std::filesystem::path& cache,
                               const JsonCheck& usable = {},
                               RepeatedKeys repeated = RepeatedKeys::later_stands);

std::string version_manifest_url();
std::filesystem::path version_manifest_cache();

// A document as a Manifest: "versions" required; per entry "id", "type" and
// "url" required, "sha1" and "releaseTime" optional. Failure: the fault.
// A key given twice makes the fetched manifest unreadable as well
// (load_version_manifest reads its text so).
Result<Manifest> read_manifest(const json& value);

Result<Manifest> load_version_manifest();
Result<LatestVersions> latest_versions();


}  // namespace cv::mc

CV_RECORD(cv::mc::VersionEntry, id, type, url, sha1, releaseTime)
CV_RECORD(cv::mc::Manifest, latest, versions)
CV_RECORD(cv::mc::LatestVersions, latest_release, latest_snapshot, versions)
