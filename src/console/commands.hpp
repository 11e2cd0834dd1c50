#pragma once
// The console's command, as the command table names it. Takes the console's
// lock for one copy; never blocks beyond that.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::console {

// The instance's kept lines, oldest first (empty for one that never ran).
Result<std::vector<std::string>> get_game_log(const std::string& id);

}  // namespace cv::console
