#pragma once
// Opening links and folders, and showing a file selected, in the desktop's own
// programs. Replaceable so tests can record what would have been opened.
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace cv::platform {

struct Opener {
  // Hands a link or a folder to xdg-open; failure: the system's text.
  std::function<Result<>(const std::string& target)> open;
  // Shows a file selected (org.freedesktop.FileManager1.ShowItems), else opens its folder.
  std::function<void(const std::filesystem::path& file)> reveal;
};

Opener opener();                  // the one in use
Opener set_opener(Opener other);  // tests: swap in a fake, returns the previous
Opener system_opener();           // the real one

// Shows the file selected through the opener in use; returns at once, never fails.
void reveal_in_explorer(const std::filesystem::path& path);

}  // namespace cv::platform
