/*
 * Settles which Java executable a version starts with and queues what has to be downloaded for it.
 * A path set by the player ends the work at once; otherwise control goes from the host's platform
 * key through the cached listing to the component's manifest, and from there to one download per
 * file. The manifest is fetched and read during the call, while the runtime files are only added
 * to the caller's list. set_run_bits belongs after those downloads, because it passes over files
 * that are not there yet.
 */
#include "mc/java_runtime.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/digest.hpp"
#include "base/endpoints.hpp"
#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/path_checks.hpp"
#include "base/words.hpp"
#include "mc/instance.hpp"
#include "mc/version_catalogue.hpp"
#include "net/download.hpp"

namespace cv::mc {
namespace fs = std::filesystem;

namespace {

// Where posix_spawnp would find a bare name: the first executable file of
// that name in a PATH folder (an empty entry is the working directory).
std::optional<fs::path> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/bin:/usr/bin";
  for (;;) {
    // At the last entry colon is npos and substr takes the rest. With a PATH of "/a::/b" and the
    // name "java" the candidates are "/a/java", then plain "java" from the empty entry, then
    // "/b/java".
    auto colon = folders.find(':');
    fs::path candidate = fs::path(std::string(folders.substr(0, colon))) / name;
    std::error_code ec;
    // is_regular_file follows links, so a linked java counts, while a folder, which can pass the
    // X_OK test too, does not.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

Result<> fetch_runtime_manifest(const json& member, const fs::path& path) {
  // A manifest on disk is kept when its SHA-1 equals the one in the listing. Without a digest in
  // the listing there is nothing to compare, so the file is downloaded on each call.
  auto expected = json_nonempty_string(member, "sha1");
  if (expected && file_sha1(path) == expected) return {};
  return net::download_file({.url = json_url(member), .path = path, .sha1 = expected});
}

// One member of the manifest's "files"; its name has passed the path check.
void plan_runtime_member(const fs::path& folder, const std::string& name, const json& value,
                         DownloadList& downloads, std::vector<fs::path>& executables) {
  if (!value.is_object()) return;
  auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return;
  fs::path target = folder / name;
  if (*type == "directory") {
    std::error_code ignored;
    fs::create_directories(target, ignored);
    return;
  }
  // Links are never made: a link could point out of the runtime folder, and
  // a runtime runs without them.
  if (*type != "file") return;
  // The pointer test covers both levels at once: a file member that lacks "downloads" or its "raw"
  // form is passed over, and at() below is reached only when the value exists.
  auto raw_pointer = json::json_pointer("/downloads/raw");
  if (!value.contains(raw_pointer)) return;
  const json& raw = value.at(raw_pointer);
  downloads.push_back({.url = json_url(raw),
                       .path = target,
                       .sha1 = json_nonempty_string(raw, "sha1"),
                       .size = json_size(raw)});
  auto executable = value.find("executable");
  // Only a JSON true counts; a member with no mark, or with the text "true", is not collected.
  if (executable != value.end() && *executable == true) executables.push_back(target);
}

}  // namespace

std::string runtime_listing_url() {
  return std::string(endpoints().launcher_meta_base) +
         "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
}

fs::path runtime_listing_cache() { return cache_dir() / "java-runtimes.json"; }

std::optional<std::string> runtime_platform(const HostProfile& host) {
  if (host.os_name != "linux") return std::nullopt;
  if (host.arch == "x86_64" || host.arch == "amd64") return "linux";
  if (host.arch == "x86" || host.arch == "i386" || host.arch == "i686") return "linux-i386";
  return std::nullopt;
}

// The type is checked at each level, so a listing of an unexpected shape answers null. The pointer
// refers into listing and holds only while that object lives unchanged.
const json* runtime_entry(const json& listing, std::string_view platform,
                          std::string_view component) {
  if (!listing.is_object()) return nullptr;
  auto components = listing.find(platform);
  if (components == listing.end() || !components->is_object()) return nullptr;
  auto entries = components->find(component);
  if (entries == components->end() || !entries->is_array() || entries->empty()) return nullptr;
  return &entries->front();
}

fs::path players_java(std::string_view java_path) {
  const std::string text(trim_space(java_path));
  if (text.empty()) return {};
  fs::path java(text);
  // A bare name that PATH does not hold stays as typed and is made absolute below, so "java17"
  // becomes that name inside the working directory.
  if (text.find('/') == std::string::npos)
    if (auto found = on_path(text)) java = std::move(*found);
  std::error_code ec;
  auto absolute = fs::absolute(java, ec);
  return ec ? java : absolute;
}

Result<JavaChoice> prepare_java_runtime(const VersionDocument& document, const HostProfile& host,
                                        std::string_view java_path, DownloadList& downloads) {
  JavaChoice choice{.java_major = document.java_major};
  // The player's choice comes before the component check and the listing, so it works offline and
  // on hosts without a runtime. executables stays empty, which leaves set_run_bits nothing to
  // change on the player's own files.
  if (auto own = players_java(java_path); !own.empty()) {
    choice.java = own;
    return choice;
  }
  const std::string& component = document.java_component;
  // The component becomes both a file name and a folder name under runtime_dir, so it has to pass
  // as a plain name before either path is built.
  if (auto refused = check_name(component); !refused) return std::unexpected(refused.error());
  auto no_java = "Mojang has no Java (" + component + ") for this computer.";
  auto platform = runtime_platform(host);
  if (!platform) return fail(no_java);

  // A listing without this host's part does not replace the cached one.
  auto usable = [&](const json& listing) -> Result<> {
    if (listing.is_object() && listing.contains(*platform) && listing.at(*platform).is_object())
      return {};
    return fail(no_java);
  };
  auto listing = fetch_json_cached(runtime_listing_url(), runtime_listing_cache(), usable);
  if (!listing) return std::unexpected(listing.error());
  const json* entry = runtime_entry(*listing, *platform, component);
  if (!entry) return fail(no_java);
  if (!entry->is_object() || !entry->contains("manifest"))
    return fail("The Java listing has no file list.");

  fs::path manifest_path = runtime_dir() / "manifests" / (component + ".json");
  if (auto fetched = fetch_runtime_manifest(entry->at("manifest"), manifest_path); !fetched)
    return std::unexpected(fetched.error());
  auto manifest = read_json_file(manifest_path);
  if (!manifest) return fail("The Java file list couldn't be read.");

  fs::path folder = runtime_dir() / component;
  auto files = manifest->find("files");
  if (manifest->is_object() && files != manifest->end() && files->is_object()) {
    // Every name is checked before anything is queued, whatever its type.
    for (const auto& [name, value] : files->items())
      if (auto safe = check_relative_path(name); !safe) return std::unexpected(safe.error());
    // A second pass, so a bad name late in the list is refused before plan_runtime_member has made
    // a folder or queued a file.
    for (const auto& [name, value] : files->items())
      plan_runtime_member(folder, name, value, downloads, choice.executables);
  }
  choice.java = folder / "bin" / "java";
  return choice;
}

Result<> set_run_bits(const std::vector<fs::path>& files) {
  for (const auto& path : files) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link is not a regular file here and no
    // permissions are changed through it.
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) continue;
    auto perms = status.permissions();
    auto add = fs::perms::owner_exec;
    // Group and others may run what they may read: 0644 becomes 0755, while 0600 becomes 0700.
    if ((perms & fs::perms::group_read) != fs::perms::none) add |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none) add |= fs::perms::others_exec;
    // A file that already has its bits is left alone, so one this user may not change fails only
    // when a bit is missing.
    if ((perms & add) == add) continue;
    fs::permissions(path, add, fs::perm_options::add, ec);
    // The first failure ends the loop; files handled before it keep their new bits.
    if (ec) return fail(path.string() + ": " + os_error_text(ec));
  }
  return {};
}

}  // namespace cv::mc
