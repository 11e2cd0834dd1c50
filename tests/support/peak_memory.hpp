#pragma once
// Running a case in a child process of its own, to read the process's peak
// memory (its high-water resident size) once it has ended.
#include <cstdint>
#include <functional>
#include <string>

namespace cv::test {

// Under AddressSanitizer or ThreadSanitizer a process's memory is mostly the
// sanitizer's own (shadow, quarantine, a reserved address space no cap
// allows): peak figures there say nothing of the launcher's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryFiguresHold = false;
#else
inline constexpr bool kMemoryFiguresHold = true;
#endif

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
