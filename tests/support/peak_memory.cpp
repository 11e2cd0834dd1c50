/*
 * Forks a child that runs the function under a memory cap, sends its text back through a pipe and
 * leaves its peak size for wait4 to report. The parent reads to the end of the pipe before
 * waiting, because a child with more output than the pipe holds would block in write and never
 * exit.
 */
#include "support/peak_memory.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace cv::test {

ChildRun run_in_child(const std::function<std::string()>& fn, std::uint64_t address_space) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (kMemoryFiguresHold) {
      rlimit cap{address_space, address_space};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    int code = 0;
    try {
      std::string out = fn();
      for (std::size_t sent = 0; sent < out.size();) {
        ssize_t n = ::write(pipe_fds[1], out.data() + sent, out.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    } catch (const std::exception&) {
      // An allocation refused under the cap usually arrives here as std::bad_alloc; the non-zero
      // code makes finished false.
      code = 3;
    }
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  ChildRun run;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait, which is then simply repeated.
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
  return run;
}

}  // namespace cv::test
