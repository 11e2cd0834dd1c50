#pragma once
// Assembles the launcher on GTK and WebKit and runs the main loop on the
// calling (main) thread until the window closes.
#include "main/result.hpp"
#include "shell/config.hpp"

namespace cv::shell {

// The loop's exit code once the window has closed; a failure when the
// application cannot be built (no display). The configuration must live as
// long as the process.
Result<int> run_application(const LauncherConfig& config);

}  // namespace cv::shell
