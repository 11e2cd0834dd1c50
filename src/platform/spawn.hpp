#pragma once
// Starting other programs: posix_spawn with an argument list (never a shell),
// no console, handles not inherited beyond stdin/stdout/stderr.
#include <string>
#include <vector>

#include "main/result.hpp"

namespace cv::platform {

struct SpawnOptions {
  bool new_session = false;  // setsid: the child outlives the launcher
};

// Starts program (looked up on PATH when it has no "/") with args and does not
// wait for it; the child is reaped in the background.
// Failure: os_error_text of the spawn error.
Result<int> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                           SpawnOptions options = {});

}  // namespace cv::platform
