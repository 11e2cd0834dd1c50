#pragma once
// The file browser's commands. list_dir blocks its task on one folder
// listing; open_dir runs on the dispatching thread, may create the folder and
// starts the file manager without waiting. No locks.
#include <string>
#include <vector>

#include "files/browser.hpp"
#include "base/result.hpp"

namespace cv::files {

// Failures: contained_subdir's, "That folder isn't there any more."
Result<std::vector<FolderEntry>> list_dir(std::string instance, std::string rel);

// Creates the folder with its parents when missing, then opens it.
// Failures: contained_subdir's, the system's text when it can't be created.
Result<> open_dir(std::string instance, std::string rel);

}  // namespace cv::files
