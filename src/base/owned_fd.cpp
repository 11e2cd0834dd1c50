/*
 * Closes the held descriptor on reassignment, destruction or request; moves and close() leave -1,
 * so no later close repeats it.
 */
#include "base/owned_fd.hpp"

#include <unistd.h>

namespace cv::inline base {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool OwnedFd::close() { return ::close(std::exchange(fd_, -1)) == 0; }

}  // namespace cv::base
