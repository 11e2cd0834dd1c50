#pragma once
// The window's test hooks. The shipped launcher links no_probe.cpp, where
// they do nothing, so it reads no variable of its own from the environment;
// the smoke test and the window benchmark run corvane-launcher-probe, which
// links probe.cpp:
// - CV_SHELL_PROBE_FILE names a file: once the page has loaded, the shell
//   runs a script in the main frame that calls get_settings, the version, a
//   raw-body command and refused names through the page's own bridge, checks
//   that the account menu takes presses over the view, sends it one event
//   from a worker thread, then loads a page of another origin in a second,
//   windowless web view that tries save_settings, and last notes whether GTK
//   prefers its dark theme before and after a tooltip is asked of the view;
//   the outcomes go to that file as one JSON object. It opens no way in:
//   every call takes the same road and the same checks as the page's own.
// - CV_SHELL_PROBE_PACK names a .mrpack, with CV_SHELL_PROBE_FILE: in place
//   of that script, the page's end: the first page installs the pack and
//   notes its card once it shows the job ("held"); the page started again
//   after the test ended its web process calls get_settings and list_jobs
//   through its bridge and notes its cards ("again"), then notes them once
//   the job has gone ("done"); "loads" counts the pages that finished loading.
// - CV_SHELL_PROBE_FAKES holds the first line corvane-test-fakes prints: the
//   launcher's web requests go to those fakes, trusting their CA.
// - CV_BENCH_MARKS set: the moment the page's first command arrives goes to
//   stderr, on the monotonic clock.
// Main thread only.
#include "shell/main_window.hpp"

namespace cv::shell {

void start_probe_if_asked(ShellWindow& main);

// Called for every command request; marks only the first.
void mark_first_command();

}  // namespace cv::shell
