#include "worlds/backups.hpp"

namespace cv::worlds {

std::uint32_t auto_backup_worlds(std::string_view) { return 0; }

}  // namespace cv::worlds
