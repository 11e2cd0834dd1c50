#include "worlds/world_zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main/os_error.hpp"
#include "main/text.hpp"

namespace cv::worlds {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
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

struct Writer {
  std::unique_ptr<archive, ArchiveFree> zip;
  std::unique_ptr<archive_entry, EntryFree> entry;
  std::vector<char> buffer;
};

// The writer's text, with the system's reason when it has one ("Write error"
// alone does not say that the disk is full).
Result<> writer_failure(Writer& w) {
  const char* text = archive_error_string(w.zip.get());
  std::string message = text ? text : "the zip writer failed";
  if (int error = archive_errno(w.zip.get()); error > 0) message += ": " + os_error_text(error);
  return fail(message);
}

// The zip writer's warnings (a name it could not convert, say) still write the entry.
bool written(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

// An entry without any time set: the writer gives it the format's earliest
// date and no time field.
Result<> start_entry(Writer& w, const std::string& name, mode_t type, std::int64_t size) {
  archive_entry_clear(w.entry.get());
  archive_entry_set_pathname_utf8(w.entry.get(), name.c_str());
  archive_entry_set_filetype(w.entry.get(), type);
  archive_entry_set_perm(w.entry.get(), type == AE_IFDIR ? 0755 : 0644);
  archive_entry_set_size(w.entry.get(), size);
  int chosen = type == AE_IFDIR ? archive_write_zip_set_compression_store(w.zip.get())
                                : archive_write_zip_set_compression_deflate(w.zip.get());
  if (!written(chosen) || !written(archive_write_header(w.zip.get(), w.entry.get())))
    return writer_failure(w);
  return {};
}

Result<> finish_entry(Writer& w) {
  if (!written(archive_write_finish_entry(w.zip.get()))) return writer_failure(w);
  return {};
}

// Streams at most the size the file had when opened: a file the game keeps
// writing is cut there rather than read without end.
Result<> add_file(Writer& w, int fd, const std::string& name, std::uint64_t size) {
  auto started = start_entry(w, name, AE_IFREG, static_cast<std::int64_t>(size));
  if (!started) return started;
  std::uint64_t left = size;
  while (left > 0) {
    ssize_t n = ::read(fd, w.buffer.data(), std::min<std::uint64_t>(left, w.buffer.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) break;
    if (archive_write_data(w.zip.get(), w.buffer.data(), static_cast<std::size_t>(n)) < 0)
      return writer_failure(w);
    left -= static_cast<std::uint64_t>(n);
  }
  return finish_entry(w);
}

std::string entry_name(std::string_view prefix, std::string_view raw) {
  std::string name(prefix);
  name += utf8_lossy(raw);
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// Adds the contents of the folder open at dir_fd (taken over) below prefix.
Result<> zip_folder(Writer& w, int dir_fd, const std::string& prefix) {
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
      auto added = start_entry(w, name + "/", AE_IFDIR, 0);
      if (added) added = finish_entry(w);
      if (added) added = zip_folder(w, sub, name + "/");
      else ::close(sub);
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
  Writer w{std::unique_ptr<archive, ArchiveFree>(archive_write_new()),
           std::unique_ptr<archive_entry, EntryFree>(archive_entry_new()),
           std::vector<char>(kChunk)};
  if (!w.zip || !w.entry) return fail("the zip writer could not start");
  archive* zip = w.zip.get();
  bool ready = archive_write_set_format_zip(zip) == ARCHIVE_OK &&
               archive_write_set_format_option(zip, "zip", "compression-level", "3") ==
                   ARCHIVE_OK &&
               archive_write_set_format_option(zip, "zip", "hdrcharset", "UTF-8") == ARCHIVE_OK &&
               archive_write_set_bytes_per_block(zip, static_cast<int>(kChunk)) == ARCHIVE_OK &&
               archive_write_set_bytes_in_last_block(zip, 1) == ARCHIVE_OK &&
               archive_write_open_fd(zip, fd) == ARCHIVE_OK;
  if (!ready) return writer_failure(w);
  int root = ::open(world.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fail(os_error_text(errno));
  auto added = zip_folder(w, root, "");
  if (!added) return added;
  if (archive_write_close(zip) != ARCHIVE_OK) return writer_failure(w);
  return {};
}

}  // namespace cv::worlds
