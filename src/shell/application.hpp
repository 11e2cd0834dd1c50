#pragma once
// Assembles the launcher on GTK and WebKit and runs the main loop on the
// calling (main) thread until the window closes.
#include <string>

#include "base/result.hpp"
#include "shell/config.hpp"

namespace cv::shell {

// The loop's exit code once the window has closed; a failure when the
// application cannot be built (no display). The configuration must live as
// long as the process.
Result<int> run_application(const LauncherConfig& config);

// Shows why the launcher cannot start in a message box and waits until it is
// closed; without a display it shows nothing.
void show_start_refusal(const LauncherConfig& config, const std::string& sentence);

}  // namespace cv::shell
