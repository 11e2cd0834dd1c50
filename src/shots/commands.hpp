#pragma once
// The screenshot commands: one list over every instance, and opening,
// showing and trashing one screenshot named by its instance id and file name.
// list_screenshots and delete_screenshot block their task on file work;
// open_screenshot and reveal_screenshot run on the dispatching thread and
// start the desktop's programs without waiting. No locks.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_records.hpp"

namespace cv::shots {

struct ScreenshotEntry {
  std::string instance;
  std::string instance_name;
  std::string file;  // as the folder holds it, invalid UTF-8 replaced by U+FFFD
  std::uint64_t modified = 0;
  std::uint64_t size = 0;
};

// Newest first; equal times keep the instance list's order, then the folder's.
// Never fails: what can't be read is left out.
Result<std::vector<ScreenshotEntry>> list_screenshots();

// Failures: screenshot_path's, move_to_recycle_bin's.
Result<> delete_screenshot(std::string instance, std::string file);

// Failures: screenshot_path's; a file manager that doesn't start is not one.
Result<> open_screenshot(std::string instance, std::string file);
Result<> reveal_screenshot(std::string instance, std::string file);

}  // namespace cv::shots

CV_RECORD(cv::shots::ScreenshotEntry, instance, instance_name, file, modified, size)
