/*
 * Runs a child with its output on two pipes and collects both streams. run_captured makes the
 * pipes, starts the child, closes its own write ends, lets drain read until both streams end or
 * the runtime stops, and then reaps the child with wait_for. Each early return closes the pipe
 * ends that are still open.
 */
#include "platform/capture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/os_error.hpp"
#include "base/runtime.hpp"
#include "platform/spawn.hpp"

namespace cv::platform {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of programs started meanwhile by other threads. A write end
  // held there would delay the end of stream that drain waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{fds[0], fds[1]};
}

// Leaves -1 behind, so closing the same variable twice does nothing the second time.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both streams at once: an installer that fills one pipe while we wait on
// the other would otherwise never end. False when the runtime stopped first.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  std::array<pollfd, 3> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0},
                            pollfd{stop_fd(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open = 2;
  char buffer[16384];
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    // Looked at before the streams, so a child that writes without pause cannot hold up the stop.
    if (fds[2].revents != 0) return false;
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      // A finished stream has fd -1, which poll skips. The test is for any event, not just POLLIN,
      // because a closed pipe may report only POLLHUP; read then returns 0 and the stream is
      // counted out.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) {
    close_fd(out->read);
    close_fd(out->write);
    return std::unexpected(err.error());
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write, 1);
  posix_spawn_file_actions_adddup2(&actions, err->write, 2);
  // The actions run in the order they were added: closing from 3 upwards must follow the two dup2
  // calls, which still need the pipe ends.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  auto pid = spawn_process(program, args, actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before drain, or read would never report the end of the
  // stream.
  close_fd(out->write);
  close_fd(err->write);
  if (!pid) {
    close_fd(out->read);
    close_fd(err->read);
    return std::unexpected(pid.error());
  }

  CapturedRun run;
  // The launcher is ending: a program left running would go on writing into
  // the data folder with nobody to hear how it ended.
  if (!drain(out->read, err->read, run.out, run.err)) ::kill(*pid, SIGKILL);
  close_fd(out->read);
  close_fd(err->read);
  run.exit_code = wait_for(*pid);
  return run;
}

}  // namespace cv::platform
