#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace cv::test {
namespace {

constexpr std::string_view kFilling = ".filling";

}  // namespace

SmallDisk::SmallDisk(std::filesystem::path at, std::uint64_t bytes)
    : at_(std::move(at)), options_("size=" + std::to_string(bytes) + ",mode=0755") {
  std::error_code ec;
  std::filesystem::create_directories(at_, ec);
  if (ec) {
    why_ = ec.message();
    return;
  }
  if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) != 0)
    why_ = std::string("mount: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Detached: a file a test left open must not keep the mount, nor fail here.
  if (mounted()) ::umount2(at_.c_str(), MNT_DETACH);
}

bool SmallDisk::fill() {
  int fd = ::open((at_ / kFilling).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<char> block(1 << 16, 'f');
  int error = 0;
  // Down to single bytes, so not even the tail of a page is left.
  for (std::size_t size = block.size(); size > 0;) {
    if (::write(fd, block.data(), size) >= 0) continue;
    error = errno;
    if (error != ENOSPC) break;
    size /= 2;
  }
  ::close(fd);
  return error == ENOSPC;
}

void SmallDisk::make_room() { ::unlink((at_ / kFilling).c_str()); }

bool SmallDisk::set_read_only(bool read_only) {
  unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
  return ::mount("tmpfs", at_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
}

}  // namespace cv::test
