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
#include "base/owned_fd.hpp"
#include "base/regular_file.hpp"
#include "base/text.hpp"
#include "base/zip_writer.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {
namespace {

constexpr int kDeflateLevel = 3;
// The running game's lock, left out only at the top, where the game keeps it.
constexpr std::string_view kGameLock = "session.lock";

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Walk {
  archive* zip;
};

std::string entry_name(std::string_view prefix, std::string_view raw) {
  std::string name(prefix);
  name += utf8_lossy(raw);
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// A listed item gone before it was read: an archive without it would pass for
// the whole world.
Result<> went_away(std::string_view name) {
  return fail(std::string(name) + " was moved or deleted during the backup");
}

// Adds the contents of the folder open at dir_fd (taken over) below prefix.
Result<> zip_folder(Walk& w, OwnedFd dir_fd, const std::string& prefix) {
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(dir_fd.fd()));
  if (!dir) return fail(os_error_text(errno));
  (void)dir_fd.release();  // closed with dir now
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view raw = item->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = entry_name(prefix, raw);
    // Ours, at the top only: a restore's mark never travels with the world.
    if (name == kSetAsideMark) continue;
    struct stat info {};
    bool known = ::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!known && errno == ENOENT && name != kGameLock) return went_away(name);
    if (known && S_ISLNK(info.st_mode)) continue;
    if (known && S_ISDIR(info.st_mode)) {
      OwnedFd sub(::openat(::dirfd(dir.get()), item->d_name,
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.is_open() && errno == ENOENT) return went_away(name);
      if (!sub.is_open()) return fail(os_error_text(errno));
      auto added = add_zip_folder(w.zip, name);
      if (!added) return added;
      added = zip_folder(w, std::move(sub), name + "/");
      if (!added) return added;
      continue;
    }
    if (name == kGameLock) continue;
    // An item that became a FIFO or a link since the check is left out.
    auto file = open_regular_file_at(::dirfd(dir.get()), item->d_name, FinalLink::refuse);
    if (!file && ::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT)
      return went_away(name);
    if (!file) continue;
    auto added = add_zip_file_from(w.zip, file->fd(), name, file->size());
    if (!added) return added;
  }
  return {};
}

}  // namespace

Result<> write_world_zip(int fd, const std::filesystem::path& world) {
  auto writer = open_zip_writer(fd, kDeflateLevel);
  if (!writer) return std::unexpected(writer.error());
  OwnedFd root(::open(world.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.is_open()) return fail(os_error_text(errno));
  Walk walk{writer->get()};
  auto added = zip_folder(walk, std::move(root), "");
  if (!added) return added;
  return close_zip_writer(writer->get());
}

}  // namespace cv::worlds
