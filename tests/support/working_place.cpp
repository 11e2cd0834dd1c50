/*
 * Remembers the working directory and PATH before changing them, and puts both back in the
 * destructor. An unset PATH is remembered as empty text.
 */
#include "support/working_place.hpp"

#include <cstdlib>

namespace cv::test {

WorkingPlace::WorkingPlace(const std::filesystem::path& folder,
                           const std::filesystem::path& first_on_path)
    : folder_(std::filesystem::current_path()) {
  if (const char* path = std::getenv("PATH")) path_ = path;
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  ::setenv("PATH", (first_on_path.string() + ":" + path_).c_str(), 1);
}

WorkingPlace::~WorkingPlace() {
  std::error_code ec;
  // With an error_code, a vanished old folder does not throw here.
  std::filesystem::current_path(folder_, ec);
  ::setenv("PATH", path_.c_str(), 1);
}

}  // namespace cv::test
