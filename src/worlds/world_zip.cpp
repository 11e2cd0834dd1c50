#include "worlds/world_zip.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/zip_writer.hpp"

namespace cv::worlds {
namespace {

constexpr int kDeflateLevel = 3;
constexpr std::size_t kChunk = 256 * 1024;

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct Walk {
  archive* zip;
  std::vector<char> buffer;
};

// Streams at most the size the file had when opened: a file the game keeps
// writing is cut there rather than read without end.
Result<> add_file(Walk& w, int fd, const std::string& name, std::uint64_t size) {
  auto started = start_zip_file(w.zip, name, size);
  if (!started) return started;
  std::uint64_t left = size;
  while (left > 0) {
    ssize_t n = ::read(fd, w.buffer.data(), std::min<std::uint64_t>(left, w.buffer.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    auto written = write_zip_data(w.zip, w.buffer.data(), static_cast<std::size_t>(n));
    if (!written) return written;
    left -= static_cast<std::uint64_t>(n);
  }
  return finish_zip_entry(w.zip);
}

std::string entry_name(std::string_view prefix, std::string_view raw) {
  std::string name(prefix);
  name += utf8_lossy(raw);
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// Adds the contents of the folder open at dir_fd (taken over) below prefix.
Result<> zip_folder(Walk& w, int dir_fd, const std::string& prefix) {
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(dir_fd));
  if (!dir) {
    int error = errno;
    ::close(dir_fd);
    return fail(os_error_text(error));
  }
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view raw = item->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = entry_name(prefix, raw);
    struct stat info {};
    bool known = ::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISLNK(info.st_mode)) continue;
    if (known && S_ISDIR(info.st_mode)) {
      int sub = ::openat(::dirfd(dir.get()), item->d_name,
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return fail(os_error_text(errno));
      auto added = add_zip_folder(w.zip, name);
      if (!added) {
        ::close(sub);
        return added;
      }
      added = zip_folder(w, sub, name + "/");
      if (!added) return added;
      continue;
    }
    if (name == "session.lock") continue;  // the running game's lock, only at the top
    // O_NONBLOCK: an item that became a FIFO since the check must not block the open.
    Fd file(::openat(::dirfd(dir.get()), item->d_name,
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) continue;
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto added = add_file(w, file.fd, name, static_cast<std::uint64_t>(info.st_size));
    if (!added) return added;
  }
  return {};
}

}  // namespace

Result<> write_world_zip(int fd, const std::filesystem::path& world) {
  auto writer = open_zip_writer(fd, kDeflateLevel);
  if (!writer) return std::unexpected(writer.error());
  int root = ::open(world.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail(os_error_text(errno));
  Walk walk{writer->get(), std::vector<char>(kChunk)};
  auto added = zip_folder(walk, root, "");
  if (!added) return added;
  return close_zip_writer(writer->get());
}

}  // namespace cv::worlds
