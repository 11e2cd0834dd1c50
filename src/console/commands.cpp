/*
 * Wraps the log store's copy of an instance's lines as a success.
 */
#include "console/commands.hpp"

#include "console/game_log.hpp"

namespace cv::console {

Result<std::vector<std::string>> get_game_log(const std::string& id) { return game_log_lines(id); }

}  // namespace cv::console
