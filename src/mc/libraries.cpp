/*
 * Turns a version document's library entries into files with a place on disk and, where an address
 * is known, a download. library_downloads drops the entries the host's rules exclude and takes the
 * others through add_main_file and add_natives; both hand a relative path to make_library_file,
 * which refuses an unsafe one before building the file. A path comes from the document or is
 * derived from the library's name by maven_path. library_classpath and resolve_version then read
 * that list, where a present exclude marks a natives archive and an absent download a file that
 * must already be there.
 */
#include "mc/libraries.hpp"

#include <set>

#include "base/endpoints.hpp"
#include "base/paths.hpp"
#include "base/path_checks.hpp"
#include "net/overrides.hpp"

namespace cv::mc {
namespace {

namespace fs = std::filesystem;

// Empty parts are kept, so positions stay meaningful: "a::b" gives "a", "" and "b", and an empty
// text gives one empty part. The views point into text, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains from is not
  // replaced again. from must not be empty: an empty text is found at each position and the loop
  // would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "${arch}" in a natives classifier means the word size of the host.
std::string_view arch_bits(const HostProfile& host) {
  static const std::set<std::string, std::less<>> narrow = {"x86", "i386", "i486", "i586", "i686"};
  return narrow.contains(host.arch) ? "32" : "64";
}

// Slashes at the end are dropped because the callers put their own between the base and the path.
std::string base_address(const Library& library) {
  std::string base = library.url ? *library.url : std::string(endpoints().library_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

using Files = std::vector<LibraryFile>;

// Passes a failure on, adds nothing for an empty optional and still succeeds, or moves the file
// into the list.
Result<> append(Files& files, Result<std::optional<LibraryFile>> made) {
  if (!made) return std::unexpected(made.error());
  if (*made) files.push_back(std::move(**made));
  return {};
}

Result<> add_main_file(Files& files, const Library& library, const std::string& key,
                       const std::string& base) {
  // This kind of library has only its name to go by, so the path and the address are both derived
  // from it.
  if (library.main == MainFile::maven) {
    auto path = maven_path(library.name);
    std::optional<std::string> url;
    if (path) url = base + "/" + *path;
    return append(files, make_library_file(key, path, url, library.sha1, library.size,
                                           std::nullopt));
  }
  const LibrarySource& artifact = library.artifact;
  // The document's own path wins over the derived one. The address is not derived here, so an
  // artifact without one becomes a file with no download.
  auto path = artifact.path ? artifact.path : maven_path(library.name);
  return append(files, make_library_file(key, path, artifact.url, artifact.sha1, artifact.size,
                                         std::nullopt));
}

Result<> add_natives(Files& files, const Library& library, const std::string& key,
                     const std::string& base, const HostProfile& host) {
  auto pick = library.natives.find(host.os_name);
  if (pick == library.natives.end()) return {};
  // On an x86_64 host "natives-linux-${arch}" becomes "natives-linux-64".
  std::string classifier = replace_all(pick->second, "${arch}", arch_bits(host));
  std::string archive_name = key + ":" + classifier;

  if (auto entry = library.classifiers.find(classifier); entry != library.classifiers.end()) {
    const LibrarySource& source = entry->second;
    // A classifier that is listed without a path adds nothing; it does not fall back to the
    // derived path below.
    if (!source.path) return {};
    return append(files, make_library_file(archive_name, source.path, source.url, source.sha1,
                                           source.size, library.exclude));
  }
  // The classifier joins the name as its fourth part: "g:a:1" with "natives-linux" gives
  // "g/a/1/a-1-natives-linux.jar". No digest or size is known for such a file.
  auto path = maven_path(library.name + ":" + classifier);
  std::optional<std::string> url;
  if (path) url = base + "/" + *path;
  return append(files, make_library_file(archive_name, path, url, std::nullopt, std::nullopt,
                                         library.exclude));
}

}  // namespace

fs::path libraries_dir() { return data_dir() / "libraries"; }

std::string library_key(std::string_view name) {
  // "org.lwjgl:lwjgl:3.3.3:natives-linux@jar" gives "org.lwjgl:lwjgl:natives-linux". A name with
  // fewer than three parts is its own key, with any "@" ending left on.
  auto parts = split(name.substr(0, name.find('@')), ':');
  if (parts.size() < 3) return std::string(name);
  std::string key = std::string(parts[0]) + ":" + std::string(parts[1]);
  if (parts.size() >= 4) key += ":" + std::string(parts[3]);
  return key;
}

std::optional<std::string> maven_path(std::string_view name) {
  std::string extension = "jar";
  if (auto at = name.find('@'); at != std::string_view::npos) {
    extension = std::string(name.substr(at + 1));
    name = name.substr(0, at);
  }
  auto parts = split(name, ':');
  if (parts.size() < 3) return std::nullopt;
  // Only the group's dots become folders; those in the artifact and the version stay.
  std::string group = replace_all(std::string(parts[0]), ".", "/");
  std::string artifact(parts[1]), version(parts[2]);
  std::string file = artifact + "-" + version;
  if (parts.size() >= 4) file += "-" + std::string(parts[3]);
  file += "." + extension;
  return group + "/" + artifact + "/" + version + "/" + file;
}

Result<std::optional<LibraryFile>> make_library_file(
    std::string name, std::optional<std::string> relative, std::optional<std::string> url,
    std::optional<std::string> sha1, std::optional<std::uint64_t> size,
    std::optional<std::vector<std::string>> exclude) {
  if (!relative) return std::optional<LibraryFile>();
  auto safe = check_relative_path(*relative);
  if (!safe) return std::unexpected(safe.error());
  LibraryFile file{std::move(name), net::game_path(libraries_dir(), *safe), std::nullopt,
                   std::move(exclude)};
  // An empty address counts as none, just like a missing one.
  if (url && !url->empty()) file.download = GameDownload{*url, file.path, sha1, size};
  return std::optional<LibraryFile>(std::move(file));
}

Result<std::vector<LibraryFile>> library_downloads(const VersionDocument& document,
                                                   const HostProfile& host) {
  Files files;
  std::set<std::string> keys_with_main_file;
  for (const Library& library : document.libraries) {
    if (!rules_allow(library.rules, host)) continue;
    std::string base = base_address(library);
    std::string key = library_key(library.name);
    // The first main file for a key wins, so "g:a:2" from the descendant keeps out a later
    // "g:a:1". The order of the tests matters: an entry without a main file must not claim the
    // key, or it would shut out a later entry that has one. Natives are added below even when the
    // key is taken.
    if (library.main != MainFile::none && keys_with_main_file.insert(key).second) {
      auto added = add_main_file(files, library, key, base);
      if (!added) return std::unexpected(added.error());
    }
    auto natives = add_natives(files, library, key, base, host);
    if (!natives) return std::unexpected(natives.error());
  }
  return files;
}

std::vector<fs::path> library_classpath(const std::vector<LibraryFile>& files) {
  std::vector<fs::path> paths;
  for (const auto& file : files)
    if (!file.exclude) paths.push_back(file.path);
  return paths;
}

Result<bool> resolve_version(std::string_view id, const HostProfile& host) {
  auto document = load_version_document(id);
  if (!document) return std::unexpected(document.error());
  auto files = library_downloads(*document, host);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    std::error_code ec;
    // A missing file that has a download does not count. The link itself is looked at, so a link
    // whose target is gone still counts as present.
    if (!file.download && !fs::exists(fs::symlink_status(file.path, ec))) return true;
  }
  return false;
}

}  // namespace cv::mc
