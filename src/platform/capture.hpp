#pragma once
// Running a program to its end with both output streams captured: an argument
// list (never a shell), stdin from /dev/null, a chosen working folder. Blocks
// the calling thread until the child ends (run it on the blocking pool); the
// runtime's stop kills it.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::platform {

struct CapturedRun {
  int exit_code = 0;  // 128 + the signal number after a signal death
  std::string out;
  std::string err;
};

// Starts program (looked up on PATH when it has no "/") in working_dir, reads
// both pipes at once so neither fills, then waits for it.
// Failure: os_error_text of the spawn error (a missing program, a missing folder).
Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir);

}  // namespace cv::platform
