/*
 * Fetches JSON documents with a cache file as the fallback, and builds the version manifest on top
 * of that. The network is tried first on each call, and the cache is read only when the fetch or
 * its checks fail. The manifest is parsed once as a check, so that a bad one never replaces the
 * cached copy, and again for the caller.
 */
#include "mc/version_catalogue.hpp"

#include "base/endpoints.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "net/fetch.hpp"

namespace cv::mc {
namespace {

Result<> check_entry(const json& entry) {
  if (!entry.is_object()) return {};  // read_record describes the wrong type
  for (const char* key : {"id", "type", "url"})
    if (!entry.contains(key)) return fail(std::string("missing field `") + key + "`");
  return {};
}

// Adapts read_manifest to JsonCheck: the parsed manifest is thrown away and only the verdict is
// kept.
Result<> usable_manifest(const json& value) {
  auto manifest = read_manifest(value);
  if (!manifest) return std::unexpected(manifest.error());
  return {};
}

}  // namespace

Result<json> fetch_json_cached(std::string_view url, const std::filesystem::path& cache,
                               const JsonCheck& usable, RepeatedKeys repeated) {
  auto body = net::fetch_document(url);
  Result<json> fetched = body ? net::read_fetched_json(*body) : std::unexpected(body.error());
  Failure refused;
  if (fetched) {
    Result<> ok;
    // Read once more, strictly: the value read has already lost the repeat.
    if (repeated == RepeatedKeys::unreadable)
      if (auto strict = parse_strict(*body); !strict) ok = std::unexpected(strict.error());
    // An empty usable accepts whatever parsed; the strict reading's failure comes first and keeps
    // usable from being called.
    if (ok && usable) ok = usable(*fetched);
    if (ok) {
      (void)write_json_file(cache, write_value(*fetched));  // a failed write is not fatal
      return fetched;
    }
    // A document the service got wrong must not wipe the good copy.
    refused = ok.error();
  } else {
    refused = fetched.error();
  }
  // The cached copy has to pass usable too, since the check may be stricter than when the file was
  // written. Repeated keys are not looked for here.
  if (auto cached = read_json_file(cache)) {
    if (!usable) return std::move(*cached);
    auto ok = usable(*cached);
    if (ok) return std::move(*cached);
    // With no document from the network, the answer is what is wrong with the cached one; if a
    // fetched document was refused, its own refusal is answered below.
    if (!fetched) return std::unexpected(ok.error());
  }
  return std::unexpected(refused);
}

std::string version_manifest_url() {
  return std::string(endpoints().version_manifest_base) + "/mc/game/version_manifest_v2.json";
}

std::filesystem::path version_manifest_cache() {
  return cache_dir() / "version_manifest_v2.json";
}

Result<Manifest> read_manifest(const json& value) {
  // Only missing fields are caught here, the first in list order; a value or a "versions" of the
  // wrong type falls through to read_record.
  if (value.is_object()) {
    auto versions = value.find("versions");
    if (versions == value.end()) return fail("missing field `versions`");
    if (versions->is_array())
      for (const auto& entry : *versions)
        if (auto ok = check_entry(entry); !ok) return std::unexpected(ok.error());
  }
  return read_record<Manifest>(value);
}

Result<Manifest> load_version_manifest() {
  auto value = fetch_json_cached(version_manifest_url(), version_manifest_cache(), usable_manifest,
                                RepeatedKeys::unreadable);
  if (!value) return std::unexpected(value.error());
  return read_manifest(*value);
}

Result<LatestVersions> latest_versions() {
  auto manifest = load_version_manifest();
  if (!manifest) return std::unexpected(manifest.error());
  // A key that "latest" lacks gives an empty string, not a failure.
  auto pick = [&](const char* key) {
    auto it = manifest->latest.find(key);
    return it == manifest->latest.end() ? std::string() : it->second;
  };
  return LatestVersions{pick("release"), pick("snapshot"), std::move(manifest->versions)};
}


}  // namespace cv::mc
