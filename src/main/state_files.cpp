/*
 * Writes and reads small JSON files so that a reader meets either the old content or the new. A
 * write goes to a temporary file in the target's folder and is then renamed over the target; a
 * failure on the way removes the temporary and leaves the target as it was. Reads fold their
 * failures into an empty optional. Writing takes no lock, so a caller that reads, changes and
 * writes back holds lock_state_file across all three steps.
 */
#include "main/state_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "main/os_error.hpp"

namespace cv {
namespace {

// Each write gets its own temporary name so two writers of one file never
// share (and interleave into) one temporary file.
std::filesystem::path temporary_path(const std::filesystem::path& target) {
  // The process id separates processes and the counter separates writes within one, across threads
  // too.
  static std::atomic<unsigned long> counter{0};
  auto name = target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
              std::to_string(counter.fetch_add(1));
  // Staying in the target's folder keeps both names on one file system, which rename() requires.
  return target.parent_path() / name;
}

Result<> write_all(const std::filesystem::path& path, const std::string& bytes, FileAccess access) {
  // open() applies the umask to this mode, so 0666 is an upper limit.
  mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  // A leftover of a crashed writer keeps its own mode through O_TRUNC.
  if (access == FileAccess::owner_only && ::fchmod(fd, 0600) != 0) {
    // Saved first because close() may overwrite errno.
    int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write() may take fewer bytes than asked, so the loop resumes after those already written.
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts before the rename.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

std::optional<std::string> read_all(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // A directory can be opened read-only as well, so the type is checked on the open descriptor.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  // The size is only a reservation; the loop reads to the real end even if the file changes
  // meanwhile.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<> write_json_file(const std::filesystem::path& path, const ordered_json& value,
                         FileAccess access) {
  // A bare file name has an empty parent path, and there is no folder to create for it.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  auto temporary = temporary_path(path);
  auto written = write_all(temporary, to_pretty(value), access);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    // The name is unique to this write, so nobody would ever reuse it.
    ::unlink(temporary.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

std::optional<std::string> read_state_bytes(const std::filesystem::path& path) {
  return read_all(path);
}

std::optional<json> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_all(path);
  if (!bytes) return std::nullopt;
  auto value = parse_strict(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Two levels of locking: table_lock covers only the lookup, and the wait for the file's own mutex
// happens after it is released, so a long hold on one file does not stall the others. Entries are
// not erased, which keeps the pointer valid outside the guard. The mutex is not recursive: a
// thread must not ask again for a path it already holds.
std::unique_lock<std::mutex> lock_state_file(const std::filesystem::path& path) {
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Normalizing is purely textual: "a/../b.json" and "b.json" share a lock, but a symbolic link
  // and its target do not.
  auto key = (ec ? path : absolute).lexically_normal().string();
  std::mutex* one = nullptr;
  {
    std::lock_guard guard(table_lock);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    one = slot.get();
  }
  return std::unique_lock<std::mutex>(*one);
}

}  // namespace cv
