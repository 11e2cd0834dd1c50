#include "support/fuse_mount.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/files.hpp"

extern char** environ;

namespace cv::test {
namespace {

namespace fs = std::filesystem;

// Runs the program (looked up on PATH) to its end, its output into log;
// answers its exit status, or -1 when it could not start.
int run(std::vector<std::string> args, const fs::path& log) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A mount point's device differs from its parent's.
bool is_mount_point(const fs::path& at) {
  struct stat here {}, parent {};
  return ::stat(at.c_str(), &here) == 0 && ::stat(at.parent_path().c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

}  // namespace

FuseMount::FuseMount(const fs::path& at) : at_(at) {
  std::random_device rd;
  disk_ = fs::temp_directory_path() /
          ("cv-fuse-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(disk_);
  const fs::path log = disk_.string() + ".log";
  // --no-allow-other: only this user sees the files, which needs no
  // user_allow_other in fuse.conf.
  int status = run({"bindfs", "--no-allow-other", disk_.string(), at_.string()}, log);
  if (status < 0)
    failure_ = "bindfs did not start (is it installed?)";
  else if (status != 0)
    failure_ = "bindfs answered " + std::to_string(status) + ": " + read_file(log);
  else if (!is_mount_point(at_))
    failure_ = "bindfs answered 0, but " + at_.string() + " is no mount point";
  std::error_code ec;
  fs::remove(log, ec);
}

FuseMount::~FuseMount() {
  const fs::path log = disk_.string() + ".log";
  if (is_mount_point(at_) && run({"fusermount", "-u", at_.string()}, log) != 0 &&
      run({"umount", at_.string()}, log) != 0)
    (void)run({"fusermount", "-u", "-z", at_.string()}, log);
  std::error_code ec;
  fs::remove(log, ec);
  fs::remove_all(disk_, ec);
}

}  // namespace cv::test
