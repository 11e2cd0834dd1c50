/*
 * Makes the shared folder with access for its owner only, creating parents as needed; a folder
 * that already exists keeps its permissions.
 */
#include "online/shared_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/os_error.hpp"
#include "base/paths.hpp"

namespace cv::online {

Result<> make_shared_folder() {
  namespace fs = std::filesystem;
  const fs::path folder = shared_dir();
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path()) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  // EEXIST counts as success, since another process may create the folder after the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  return {};
}

}  // namespace cv::online
