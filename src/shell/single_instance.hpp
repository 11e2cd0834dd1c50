#pragma once
// One launcher per desktop session: the application registered under its id
// on the session bus. A second start hands over to the first, with the
// startup id and activation token its desktop gave it, and the first window
// comes forward with them (out of the tray too); then the second ends. A
// first that does not answer within a few seconds (stopped, hung) counts as
// none, and so does a missing session bus: the start goes on alone, and the
// data folder's lock is the guard. Main thread, before the window;
// registering asks the bus, blocking up to that bound.
#include "shell/config.hpp"

namespace cv::shell {

// True when a launcher already runs in this session and has been asked to
// show its window: this process has nothing left to do. False when this one
// is the first (it then answers later starts from its main loop) or no bus
// answers in time.
bool handed_to_running_launcher(const LauncherConfig& config);

}  // namespace cv::shell
