#pragma once
// One open file descriptor (a file, a folder, a socket), closed with the
// value, so that no return path leaks it. No locks.
#include <utility>

namespace cv::inline base {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Hands the descriptor to one that closes it itself.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, for a written file whose failed close is a failed write;
  // false with errno set when the close failed (or nothing was open).
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace cv::base
