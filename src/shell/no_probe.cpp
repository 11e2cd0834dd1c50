// The shipped launcher's test hooks (shell/probe.hpp): none.
#include "shell/probe.hpp"

namespace cv::shell {

void start_probe_if_asked(ShellWindow&) {}

void mark_first_command() {}

}  // namespace cv::shell
