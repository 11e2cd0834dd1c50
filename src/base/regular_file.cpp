/*
 * Opens a path and judges what was opened by fstat on the descriptor, so the check and later reads
 * concern one file even if the name is replaced meanwhile. Both readers come through
 * open_regular_file, which hands over to open_regular_file_at. The size recorded there is a
 * snapshot, so each reader copes with a file whose length has changed since.
 */
#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/os_error.hpp"

namespace cv::inline base {

Result<RegularFile> open_regular_file(const std::filesystem::path& path, FinalLink link) {
  return open_regular_file_at(AT_FDCWD, path, link);
}

Result<RegularFile> open_regular_file_at(int folder_fd, const std::filesystem::path& path,
                                         FinalLink link) {
  // O_NONBLOCK: opening a FIFO waits for a writer otherwise; on a regular file
  // it changes nothing.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (link == FinalLink::refuse) flags |= O_NOFOLLOW;
  OwnedFd fd(::openat(folder_fd, path.c_str(), flags));
  if (!fd.is_open()) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.fd(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("Not a regular file");
  return RegularFile(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::uint64_t limit, FinalLink link) {
  auto file = open_regular_file(path, link);
  // Checked before the reserve, so an oversized file is turned away without allocating for it.
  if (!file || file->size() > limit) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file->size()));
  char buffer[64 * 1024];
  for (;;) {
    // Reads until end of file, not up to size(), so bytes added since the open are included while
    // they fit the limit.
    ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // The file may have grown since it was opened.
    if (bytes.size() + static_cast<std::uint64_t>(n) > limit) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> read_regular_file_start(const std::filesystem::path& path,
                                                   std::uint64_t limit, FinalLink link) {
  auto file = open_regular_file(path, link);
  if (!file) return std::nullopt;
  // Limit 100 on a 40-byte file asks for 40 bytes; later growth is ignored.
  std::string bytes(static_cast<std::size_t>(std::min(limit, file->size())), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    ssize_t n = ::read(file->fd(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // it shrank since it was opened
    have += static_cast<std::size_t>(n);
  }
  // Drops the zero filler after an early end: 40 expected and 25 read leaves 25.
  bytes.resize(have);
  return bytes;
}

}  // namespace cv::base
