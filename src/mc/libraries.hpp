#pragma once
// The library files of a version document: where each lives under
// "libraries", where it comes from, which are natives archives and what of
// them is not unpacked. Pure except resolve_version (blocking: it reads and may
// download version files). No locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mc/game_download.hpp"
#include "mc/rules.hpp"
#include "mc/version_document.hpp"

namespace cv::mc {

struct LibraryFile {
  std::string name;  // the library key; for a natives archive "{key}:{classifier}"
  std::filesystem::path path;
  std::optional<GameDownload> download;  // absent: a loader installer puts the file there
  std::optional<std::vector<std::string>> exclude;  // present exactly for natives archives
};

std::filesystem::path libraries_dir();

// "group:artifact", or "group:artifact:classifier"; the version never takes part.
std::string library_key(std::string_view name);

// "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar"; nothing for fewer
// than three parts.
std::optional<std::string> maven_path(std::string_view name);

// Nothing without a relative path. Without an address the file has no download.
// Failure: "Refused an unsafe path in the game files: {}"
Result<std::optional<LibraryFile>> make_library_file(
    std::string name, std::optional<std::string> relative, std::optional<std::string> url,
    std::optional<std::string> sha1, std::optional<std::uint64_t> size,
    std::optional<std::vector<std::string>> exclude);

// In document order, the descendant's libraries first; one main file per key;
// natives from the host's member of "natives". Failure: the first unsafe path.
Result<std::vector<LibraryFile>> library_downloads(const VersionDocument& document,
                                                   const HostProfile& host);

// The classpath part of the list: every file that is not a natives archive.
std::vector<std::filesystem::path> library_classpath(const std::vector<LibraryFile>& files);

// True when a file no download can bring (made by a loader installer) is missing.
Result<bool> resolve_version(std::string_view id, const HostProfile& host);

}  // namespace cv::mc
