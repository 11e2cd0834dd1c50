#pragma once
// The test host as a program of its own, for tests that stop or kill the
// launcher and start it again on the same folders. The folders come from the
// environment, as the host's do. The test's target defines CV_TEST_HOST_EXE.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace cv::test {

struct RunningHost {
  pid_t pid = 0;
  int port = 0;
};

// The test host program with these arguments, once its first line has named
// its port (port 0 when it named none).
inline RunningHost start_host_program(std::vector<std::string> args) {
  RunningHost program;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  args.insert(args.begin(), CV_TEST_HOST_EXE);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) program.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) == 0) program.port = std::stoi(line.substr(prefix.size()));
  return program;
}

// SIGTERM, then the program's exit status (-1: it did not exit).
inline int stop_host_program(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// SIGKILL, as a crash or a power cut ends the launcher, and its end awaited.
inline void kill_host_program(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace cv::test
