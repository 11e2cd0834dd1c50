#pragma once
// Running a case in a child process of its own, to read the process's peak
// memory (its high-water resident size) once it has ended.
#include <cstdint>
#include <functional>
#include <string>

namespace cv::test {

struct ChildRun {
  bool finished = false;        // ended by returning, not by a signal or an exit code
  std::string output;           // what the function answered
  std::uint64_t peak_bytes = 0;  // the child's largest resident size
};

// Runs fn in a forked child whose address space is capped at address_space
// bytes, so that a case that would take gigabytes fails there at once instead
// of crowding the machine. Call it before the test starts any thread.
ChildRun run_in_child(const std::function<std::string()>& fn, std::uint64_t address_space);

}  // namespace cv::test
