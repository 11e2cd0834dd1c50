#pragma once
// A self-check for the smoke test, off unless the environment variable
// CV_SHELL_PROBE_FILE names a file. Once the page has loaded, the shell runs a
// script in the main frame that calls get_settings, the version, a raw-body
// command and refused names through the page's own bridge, checks that the
// account menu takes presses over the view, sends it one event
// from a worker thread, then loads a page of another origin in a second,
// windowless web view that tries save_settings; the outcomes go to that file
// as one JSON object. It opens no way in: every call takes the
// same road and the same checks as the page's own. Main thread only.
#include "shell/main_window.hpp"

namespace cv::shell {

void start_probe_if_asked(ShellWindow& main);

}  // namespace cv::shell
