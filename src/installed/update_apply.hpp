#pragma once
// The command update_mods: replaces the named content files by the updates
// find_updates still finds for them, a switched-off file staying switched
// off, and records the new files in "content.json". Blocks its task: the
// world backup and the scan on the blocking pool (awaited), then one download
// at a time, each under a hidden name until it takes its final name, which
// it never takes from another file. Every new file name is checked before
// anything changes; the ledger is saved once at the end under its lock, on a
// fresh read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::installed {

}  // namespace cv::installed
