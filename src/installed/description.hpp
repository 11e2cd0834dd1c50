#pragma once
// What a content file says about itself: a mod archive's loader metadata, a
// resource or shader pack's "pack.mcmeta" and "pack.png". Descriptions are
// kept in one process-wide cache by path, size and last-write time, so a file
// that has not changed is not opened again.
//
// Blocking file reads on the calling thread; any thread. The cache's lock is
// held for one lookup or one insertion, never while an archive is read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

struct zip;

namespace cv::installed {

// All five texts empty: nothing could be read.
struct ContentDescription {
  std::string title;
  std::string version;
  std::string description;
  std::string authors;  // joined with ", "
  std::string icon;     // "data:image/png;base64,..." or empty
};

// Per-entry read limits; a larger entry counts as missing.
inline constexpr std::uint64_t kMetadataLimit = 1 << 20;  // the loaders' metadata files
inline constexpr std::uint64_t kPackMetaLimit = 256 << 10;
inline constexpr std::uint64_t kManifestLimit = 64 << 10;
inline constexpr std::uint64_t kIconLimit = 64 << 10;

// Kind "mod" reads the file as a mod archive, any other kind as a pack.
// Never fails. A path that is not a regular file gives the empty description
// and is not cached; anything else is cached, unreadable archives included.
ContentDescription describe_content_file(const std::filesystem::path& path, std::string_view kind);

// The entry as a PNG data URL; empty for an empty name, a missing or
// oversized entry, or anything but a PNG.
std::string png_data_url(struct zip* archive, std::string_view name);

// A metadata "icon": a path, or an object of sizes to paths (the largest size
// wins; names that are no number count as 0; ties go to the name that sorts
// last). Empty otherwise.
std::string icon_path(const std::optional<json>& value);

// Author names joined with ", ": a list's texts and objects' "name" texts, a
// text alone, or an object's member names in byte order.
std::string authors_text(const std::optional<json>& value);

}  // namespace cv::installed

CV_RECORD(cv::installed::ContentDescription, title, version, description, authors, icon)
