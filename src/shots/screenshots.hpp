#pragma once
// The screenshots in the instances' "screenshots" folders, named by an
// instance id and a file name. Blocking file-system queries; no locks.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace cv::shots {

// What a request may do with the screenshot it names.
enum class ShotUse {
  // Read it: what the name leads to must be a regular file in the instance's
  // screenshots folder; a link inside it is followed, one that leads out is
  // refused. The path answered has its links resolved.
  picture,
  // Trash or show the entry itself: a regular file or a link, wherever the
  // link leads (it is never read). The path answered is the entry's.
  entry,
};

// The path of an existing screenshot: the id must pass check_name, the file
// name check_file_name, and end in ".png", ".jpg" or ".jpeg" (any case).
// Failures: check_name's and check_file_name's sentences,
// "That isn't a screenshot.", "That screenshot isn't there any more.".
Result<std::filesystem::path> screenshot_path(std::string_view instance, std::string_view file,
                                              ShotUse use = ShotUse::picture);

// True when a file name ends in ".png", ".jpg" or ".jpeg", ignoring ASCII case.
bool is_screenshot_name(std::string_view file);

}  // namespace cv::shots
