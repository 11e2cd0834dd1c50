#include "support/fuse_mount.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/capture.hpp"

namespace cv::test {
namespace {

namespace fs = std::filesystem;

// Runs the program (looked up on PATH) to its end: "" when it answered 0,
// else why not, with what it printed.
std::string run(const std::string& program, const std::vector<std::string>& args) {
  auto ran = platform::run_captured(program, args, fs::temp_directory_path());
  if (!ran) return program + " did not start (is it installed?): " + ran.error().message;
  if (ran->exit_code == 0) return "";
  return program + " answered " + std::to_string(ran->exit_code) + ": " + ran->err + ran->out;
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
  // --no-allow-other: only this user sees the files, which needs no
  // user_allow_other in fuse.conf.
  failure_ = run("bindfs", {"--no-allow-other", disk_.string(), at_.string()});
  if (failure_.empty() && !is_mount_point(at_))
    failure_ = "bindfs answered 0, but " + at_.string() + " is no mount point";
}

FuseMount::~FuseMount() {
  if (is_mount_point(at_) && !run("fusermount", {"-u", at_.string()}).empty() &&
      !run("umount", {at_.string()}).empty())
    (void)run("fusermount", {"-u", "-z", at_.string()});
  std::error_code ec;
  fs::remove_all(disk_, ec);
}

}  // namespace cv::test
