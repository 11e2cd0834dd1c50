#include "shots/screenshots.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"

namespace cv::shots {

bool is_screenshot_name(std::string_view file) {
  std::string lower = ascii_lower(file);
  for (std::string_view ext : {".png", ".jpg", ".jpeg"})
    if (lower.ends_with(ext)) return true;
  return false;
}

Result<std::filesystem::path> screenshot_path(std::string_view instance, std::string_view file) {
  if (auto ok = mc::check_name(instance); !ok) return std::unexpected(ok.error());
  if (auto ok = check_file_name(file); !ok) return std::unexpected(ok.error());
  if (!is_screenshot_name(file)) return fail("That isn't a screenshot.");
  auto dir = mc::game_dir(instance);
  if (!dir) return std::unexpected(dir.error());
  auto path = *dir / "screenshots" / std::string(file);
  // Only a regular file (links followed): a folder, a pipe or a device is not a picture.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("That screenshot isn't there any more.");
  return path;
}

}  // namespace cv::shots
