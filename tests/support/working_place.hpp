#pragma once
// The process's working directory and PATH set for one test and put back
// afterwards, for what resolves relative program paths and bare names.
#include <filesystem>
#include <string>

namespace cv::test {

class WorkingPlace {
 public:
  // Works in folder (made first), with first_on_path ahead of the old PATH.
  WorkingPlace(const std::filesystem::path& folder, const std::filesystem::path& first_on_path);
  ~WorkingPlace();
  WorkingPlace(const WorkingPlace&) = delete;
  WorkingPlace& operator=(const WorkingPlace&) = delete;

 private:
  std::filesystem::path folder_;
  std::string path_;
};

}  // namespace cv::test
