#pragma once
// One launcher per desktop session: the application registered under its id
// on the session bus. A second start hands over to the first, whose window
// comes forward (out of the tray too), and ends. Without a session bus every
// start goes on alone, and the data folder's lock is the guard. Main thread,
// before the window; registering asks the bus, blocking.
#include "shell/config.hpp"

namespace cv::shell {

// True when a launcher already runs in this session and has been asked to
// show its window: this process has nothing left to do. False when this one
// is the first (it then answers later starts from its main loop) or no bus
// answers.
bool handed_to_running_launcher(const LauncherConfig& config);

}  // namespace cv::shell
