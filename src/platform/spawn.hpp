#pragma once
// Starting other programs: posix_spawn with an argument list (never a shell),
// no console, handles not inherited beyond stdin/stdout/stderr.
#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace cv::platform {

struct SpawnOptions {
  bool new_session = false;  // setsid: the child outlives the launcher
  // False when the launcher ends right after: init takes the child, and no
  // waiter thread is left behind unjoined.
  bool reap = true;
  // Added to the launcher's environment, replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> extra_env;
};

// Starts program (looked up on PATH when it has no "/") with args and does not
// wait for it; the child is reaped in the background.
// Failure: os_error_text of the spawn error.
Result<int> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                           SpawnOptions options = {});

// Waits until the child ends and reaps it: its wait status, or none when the
// wait fails or the runtime stops first (the child is then left unreaped).
std::optional<int> wait_for_child(pid_t pid);

// The common start of every child: argv from program and args, the caller's
// file actions, an empty signal mask and SIGPIPE back to its default (the
// launcher ignores it; the child must not inherit that). Does not wait or reap.
// Failure: os_error_text of the spawn error.
Result<pid_t> spawn_process(const std::string& program, const std::vector<std::string>& args,
                            const posix_spawn_file_actions_t& actions, SpawnOptions options = {});

}  // namespace cv::platform
