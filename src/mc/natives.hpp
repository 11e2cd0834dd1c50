#pragma once
// Unpacks the natives archives of a version into an instance's "natives"
// folder, entry by entry. Blocking file work on the calling thread; no locks.
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "mc/libraries.hpp"

namespace cv::mc {

// Every file with an exclude list is unpacked, folder entries, excluded
// prefixes and unsafe names skipped. A file already there with the entry's
// size stays, so a second run writes nothing; nothing is ever removed.
// Failures: "{archive path}: {os text}", the archive reader's text, the os text.
Result<> extract_natives(const std::filesystem::path& natives_dir,
                         const std::vector<LibraryFile>& files);

}  // namespace cv::mc
