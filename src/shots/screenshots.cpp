#include "shots/screenshots.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "files/browser.hpp"
#include "mc/instance.hpp"

namespace cv::shots {

bool is_screenshot_name(std::string_view file) {
  std::string lower = ascii_lower(file);
  for (std::string_view ext : {".png", ".jpg", ".jpeg"})
    if (lower.ends_with(ext)) return true;
  return false;
}

Result<std::filesystem::path> screenshot_path(std::string_view instance, std::string_view file,
                                              ShotUse use) {
  if (auto ok = check_name(instance); !ok) return std::unexpected(ok.error());
  if (auto ok = check_file_name(file); !ok) return std::unexpected(ok.error());
  if (!is_screenshot_name(file)) return fail("That isn't a screenshot.");
  auto dir = mc::game_dir(instance);
  if (!dir) return std::unexpected(dir.error());
  auto folder = *dir / "screenshots";
  auto path = folder / std::string(file);
  std::error_code ec;
  if (use == ShotUse::entry) {
    auto own = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::is_regular_file(own) && !std::filesystem::is_symlink(own))
      return fail("That screenshot isn't there any more.");
    return path;
  }
  // Only a regular file inside the folder: a folder, a pipe or a device is not
  // a picture, and a link out of the folder reaches nothing of ours.
  auto inside = files::resolved_inside(folder, path);
  if (!inside || !std::filesystem::is_regular_file(*inside, ec))
    return fail("That screenshot isn't there any more.");
  return std::move(*inside);
}

}  // namespace cv::shots
