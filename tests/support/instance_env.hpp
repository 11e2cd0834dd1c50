#pragma once
// A fresh data, config and home folder (TempEnv) holding one saved instance
// with no loader, the computed paths forgotten before and after.
#include <filesystem>
#include <string>

#include "support/temp_env.hpp"

namespace cv::test {

class InstanceEnv : public TempEnv {
 public:
  explicit InstanceEnv(std::string id = "box");
  ~InstanceEnv();

  const std::string& id() const { return id_; }
  std::filesystem::path folder() const;  // instance_dir
  std::filesystem::path game() const;    // game_dir

 private:
  std::string id_;
};

}  // namespace cv::test
