/*
 * Walks one open folder, passing names and metadata to a callback, and converts file times to
 * unsigned seconds.
 */
#include "files/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace cv::files {

bool for_each_entry(const std::filesystem::path& folder, const EntryFn& each) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it; only on failure is it still ours to
  // close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat own {};
    // Relative to the open folder: one lookup per entry, and a link is not followed.
    if (::fstatat(::dirfd(dir), name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // name points into readdir's buffer, which the next call may overwrite, so a callback must
    // copy what it keeps.
    each(name, own);
  }
  ::closedir(dir);
  return true;
}

std::uint64_t unix_seconds(const struct timespec& time) {
  // Without the test, -1 would turn into 18446744073709551615.
  return time.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(time.tv_sec);
}

}  // namespace cv::files
