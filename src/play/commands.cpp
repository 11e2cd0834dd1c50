/*
 * Forwards each command to the launch and session code, giving a launch the default set of
 * LaunchServices.
 */
#include "play/commands.hpp"

#include "play/launch.hpp"
#include "play/session.hpp"

namespace cv::play {

Result<> launch_instance(const std::string& id, const std::optional<Quick>& quick) {
  return launch_instance_with(id, quick, LaunchServices{});
}

Result<> stop_instance(const std::string& id) { return stop_game(id); }

}  // namespace cv::play
