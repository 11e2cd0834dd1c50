/*
 * Makes a folder tree named after the process id and a random number, so that test programs
 * running side by side don't share one, and points the environment at it once the folders exist.
 */
#include "support/temp_env.hpp"

#include <cstdlib>
#include <random>
#include <unistd.h>
#include <string>

namespace cv::test {

TempEnv::TempEnv() {
  std::random_device rd;
  root_ = std::filesystem::temp_directory_path() /
          ("cv-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(data());
  std::filesystem::create_directories(config());
  std::filesystem::create_directories(home());
  ::setenv("XDG_DATA_HOME", data().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  ::setenv("HOME", home().c_str(), 1);
}

TempEnv::~TempEnv() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

}  // namespace cv::test
