#pragma once
// The commands of the game launch and session, as the command table names
// them. launch_instance blocks its task for the whole launch; stop_instance
// signals the game and returns.
#include <optional>
#include <string>

#include "base/records.hpp"
#include "base/result.hpp"

namespace cv::play {

Result<> launch_instance(const std::string& id, const std::optional<Quick>& quick);
Result<> stop_instance(const std::string& id);

}  // namespace cv::play
