#pragma once
// The command update_mods: replaces the named content files by the updates
// find_updates still finds for them, a switched-off file staying switched
// off, and records the new files in "content.json". Blocks its task: the
// world backup and the scan on the blocking pool (awaited), then one download
// at a time, each under a hidden name, with no lock held, until its file's
// finish: one content_step (the ledger's lock) that checks the old file is
// still as the scan found it, puts the new file in place under a name it
// never takes from another file, removes the old one and saves that file's
// ledger change. Every new file name is checked before anything changes.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::installed {

}  // namespace cv::installed
