#pragma once
// The command update_mods: replaces the named content files by the updates
// find_updates still finds for them, a switched-off file staying switched
// off, and records the new files in "content.json". Blocks its task: the
// world backup and the scan on the blocking pool (awaited), then one download
// at a time. Every new file name is checked before anything changes; the
// ledger is saved once at the end under its lock, on a fresh read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::installed {

// Answers the number of files replaced. Failures: game_dir's,
// hash_content_files', find_updates', content_folder's, "Refused the file
// name {}.", the ledger save's, and "Updated {}, but {} couldn't be replaced
// ({first three}). Close Minecraft and try again."
Result<std::uint64_t> update_mods(const std::string& instance, const std::vector<std::string>& files);

}  // namespace cv::installed
