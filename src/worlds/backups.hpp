#pragma once
// Automatic world backups taken before content changes. Blocking file work:
// callers run it on the blocking pool and wait for it.
#include <cstdint>
#include <string_view>

namespace cv::worlds {

// The number of worlds backed up. Backups are not built yet: answers 0.
std::uint32_t auto_backup_worlds(std::string_view instance_id);

}  // namespace cv::worlds
