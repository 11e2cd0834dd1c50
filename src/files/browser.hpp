#pragma once
// The Files tab: one folder of an instance's game directory at a time, named
// by a path relative to it. Blocking file-system reads; no locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::files {

struct FolderEntry {
  std::string name;  // invalid UTF-8 replaced by U+FFFD
  bool dir = false;  // a folder itself; a link to one is false
  std::uint64_t size = 0;      // the entry's own size (a link's, not its target's); 0 for folders
  std::uint64_t modified = 0;  // of what the entry leads to; 0 when unreadable or before 1970
};

// The game directory for an empty rel, else the game directory joined with
// rel, "/" and "\" both separating folders.
// Failures: game_dir's, check_relative_path's.
Result<std::filesystem::path> instance_subdir(std::string_view instance, std::string_view rel);

// path with its links resolved (a part that does not exist yet kept as
// written), when that lies in root, itself resolved, or is root; nothing when
// it leads outside. Reads the file system.
std::optional<std::filesystem::path> resolved_inside(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// instance_subdir's folder with its links resolved, refused when a link leads
// out of the game directory. Failures: instance_subdir's, and
// check_relative_path's sentence for a path that leaves.
Result<std::filesystem::path> contained_subdir(std::string_view instance, std::string_view rel);

// The folder's entries, folders first, then by fully lower-cased name byte by
// byte; equal names keep the listing's order. Nothing when the folder can't be
// opened.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

}  // namespace cv::files

CV_RECORD(cv::files::FolderEntry, name, dir, size, modified)
