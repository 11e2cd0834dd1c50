#include "platform/spawn.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "base/os_error.hpp"
#include "base/runtime.hpp"

extern char** environ;

namespace cv::platform {
namespace {

// A waiter thread per child, instead of a SIGCHLD handler, so the rest of the
// process keeps its own signal setup and no zombie stays behind.
void reap_in_background(pid_t pid) {
  start_thread([pid] { (void)wait_for_child(pid); });
}

// The launcher's environment with the extra variables in place of their namesakes.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) replaced = replaced || key == name;
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [key, value] : extra) out.push_back(key + "=" + value);
  return out;
}

}  // namespace

Result<pid_t> spawn_process(const std::string& program, const std::vector<std::string>& args,
                            const posix_spawn_file_actions_t& actions, SpawnOptions options) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  char** env = environ;
  if (!options.extra_env.empty()) {
    env_texts = merged_environment(options.extra_env);
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return fail(os_error_text(error));
  return pid;
}

std::optional<int> wait_for_child(pid_t pid) {
  int status = 0;
  // Only a child of ours can be waited for; a pidfd would watch any process.
  siginfo_t info{};
  int asked;
  do {
    asked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (asked < 0 && errno == EINTR);
  if (asked < 0) return std::nullopt;
  // The child's descriptor turns readable when it ends; the stop descriptor
  // when the runtime stops. Without pidfds (an old kernel), a short poll.
  int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child >= 0) {
    pollfd fds[2] = {{child, POLLIN, 0}, {stop_fd(), POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(fds, 2, -1);
    } while (ready < 0 && errno == EINTR);
    ::close(child);
    if (ready < 0 || (fds[0].revents == 0)) return std::nullopt;
  } else {
    for (;;) {
      pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) return status;
      if (ended < 0 && errno != EINTR) return std::nullopt;
      if (!pause_unless_stopping(std::chrono::milliseconds(100))) return std::nullopt;
    }
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

Result<int> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                           SpawnOptions options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the standard streams reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  auto pid = spawn_process(program, args, actions, options);
  posix_spawn_file_actions_destroy(&actions);
  if (!pid) return std::unexpected(pid.error());
  if (options.reap) reap_in_background(*pid);
  return static_cast<int>(*pid);
}

}  // namespace cv::platform
