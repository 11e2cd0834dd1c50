#pragma once
// One launcher per desktop session: the application registered under its id
// on the session bus. A second start hands over to the first, with the
// startup id and activation token its desktop gave it, and the first window
// comes forward with them (out of the tray too); then the second ends. A
// first that does not answer within a few seconds counts as none, and so does
// a missing session bus: the start goes on alone, and the data folder's lock
// is the guard. Where the lock is held by a launcher that runs (one still
// starting answers only once its window's loop does), the start asks again
// for a while; a stopped one it leaves to the lock at once. Main thread,
// before the window; registering asks the bus, blocking up to that bound.
#include "shell/config.hpp"

namespace cv::shell {

enum class HandOver {
  handed,      // a launcher runs in this session and was asked to show its window
  first,       // this one is the first (it answers later starts from its main loop)
  unanswered,  // a launcher holds the name but did not answer in time, or the bus did not
};

// Asks the bus once, blocking up to a few seconds. After handed this process
// has nothing left to do.
HandOver hand_over_to_running_launcher(const LauncherConfig& config);

// After unanswered, once the data folder's lock has refused this start: asks
// again while the lock's holder runs (neither ended nor stopped), for up to
// 20 s. True once handed; false when the holder ended or stopped, the bound
// passed, or this one became the first.
bool handed_to_starting_launcher(const LauncherConfig& config);

}  // namespace cv::shell
