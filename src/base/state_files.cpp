#include "base/state_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/replaceable.hpp"
#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"

namespace cv::inline base {
namespace {

// Each write gets its own temporary name so two writers of one file never
// share (and interleave into) one temporary file.
std::filesystem::path temporary_path(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  auto name = target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
              std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

Replaceable<FileSync>& file_sync() {
  static Replaceable<FileSync> slot([](int fd) { return ::fsync(fd); });
  return slot;
}

Replaceable<MoveCalls>& move_calls() {
  static Replaceable<MoveCalls> slot(MoveCalls{
      .rename2 =
          [](const char* from, const char* to, unsigned flags) {
            return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) == 0 ? 0 : errno;
          },
      .link = [](const char* from, const char* to) { return ::link(from, to) == 0 ? 0 : errno; },
  });
  return slot;
}

// A file system without the flag answers EINVAL; a kernel without renameat2,
// ENOSYS.
bool flag_refused(int error) { return error == EINVAL || error == ENOSYS; }

// Answers of a file system (or a mount, or a hardened kernel) that makes no
// links, rather than of the names given.
bool links_refused(int error) {
  // ENOTSUP is EOPNOTSUPP on Linux.
  return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EXDEV ||
         error == EMLINK;
}

// A plain rename once nothing holds to. The one lock keeps two such moves of
// this process from taking one name between check and rename; anything else
// writing that name is kept off by the lock the caller holds.
int rename_if_free(const char* from, const char* to) {
  static std::mutex one_at_a_time;
  std::lock_guard hold(one_at_a_time);
  struct stat st {};
  if (::lstat(to, &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from, to) == 0 ? 0 : errno;
}

// The identity of the folder that holds path, and whether its listing names
// path's own last component byte for byte.
struct Listed {
  dev_t dev = 0;
  ino_t ino = 0;
  bool named = false;
};
Listed listed_in_folder(const std::filesystem::path& path) {
  Listed out;
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return out;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->path().filename() == path.filename()) out.named = true;
  return out;
}

// Two names of one regular file, as a kill between the link and the unlink
// leaves them. Never one name reached two ways (the same path twice, through
// a folder link, on a file system that ignores case), whose unlink would lose
// the file: the file has a second link, and two folder entries, each listed
// under its own name, are these names.
bool two_names_of_one_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat a {}, b {};
  if (::lstat(from.c_str(), &a) != 0 || ::lstat(to.c_str(), &b) != 0) return false;
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_dev != b.st_dev ||
      a.st_ino != b.st_ino || a.st_nlink < 2)
    return false;
  Listed one = listed_in_folder(from), other = listed_in_folder(to);
  if (!one.named || !other.named) return false;
  return one.dev != other.dev || one.ino != other.ino || from.filename() != to.filename();
}

// The road where the file system refuses renameat2's flag: a file by link
// then unlink, a folder (or a file where links are refused) by a check then
// rename. 0 or the errno value.
int move_without_flag(const MoveCalls& calls, const std::filesystem::path& from,
                      const std::filesystem::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    int error = calls.link(from.c_str(), to.c_str());
    if (error == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      error = errno;
      ::unlink(to.c_str());  // the one name it had: the move did not happen
      return error;
    }
    if (!links_refused(error)) return error;
  }
  return rename_if_free(from.c_str(), to.c_str());
}

// 0, or the errno value of a move that never replaces.
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return move_calls().with([&](const MoveCalls& calls) {
    int error = calls.rename2(from.c_str(), to.c_str(), RENAME_NOREPLACE);
    if (flag_refused(error)) error = move_without_flag(calls, from, to);
    // A move of the link road cut short between its two steps: finishing it
    // is all that is left to do. The kernel answers EEXIST for a taken name
    // before it asks the file system, so the rename meets this as the link
    // does.
    if (error == EEXIST && two_names_of_one_file(from, to))
      return ::unlink(from.c_str()) == 0 ? 0 : errno;
    return error;
  });
}

// The new name is on the disk only once its folder is. Some file systems
// refuse to flush a folder; the file is in place and readable either way, so
// that is no failure of the write.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)file_sync()(fd);
  ::close(fd);
}

// The writer's process id from a temporary name of ours ("NAME.tmp.PID.N"),
// or of an older build ("accounts.tmp", "accounts.key.tmpPID"); -1 when the
// name is none of these, 0 when it carries no process id.
long temporary_writer(std::string_view name) {
  auto digits = [](std::string_view text) {
    return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == text.npos;
  };
  if (name == "accounts.tmp") return 0;
  if (name.starts_with("accounts.key.tmp") && digits(name.substr(16)))
    return std::stol(std::string(name.substr(16)));
  auto last = name.rfind('.');
  if (last == name.npos || !digits(name.substr(last + 1))) return -1;
  auto pid_start = name.rfind('.', last - 1);
  if (pid_start == name.npos || pid_start < 4) return -1;
  auto pid = name.substr(pid_start + 1, last - pid_start - 1);
  if (!digits(pid) || name.substr(pid_start - 4, 4) != ".tmp") return -1;
  return std::stol(std::string(pid));
}

// Writes bytes to a temporary file this write claimed, then puts it at path
// by place (0 or the errno value). Flushed before that: after a power loss
// the name shows the old content or the new, never an empty file.
Result<> fill_and_place(NewFile claimed, std::string_view bytes, const std::filesystem::path& path,
                        const std::function<int(const char* from, const char* to)>& place) {
  const std::filesystem::path& temporary = claimed.path;
  auto written = write_all(claimed.fd.fd(), bytes);
  if (written && file_sync()(claimed.fd.fd()) != 0) written = fail(os_error_text(errno));
  if (!claimed.fd.close() && written) written = fail(os_error_text(errno));
  if (written) {
    if (int error = place(temporary.c_str(), path.c_str()); error != 0)
      written = fail(os_error_text(error));
  }
  if (!written) {
    // The name is unique to this write, so nobody would ever reuse it.
    ::unlink(temporary.c_str());
    return written;
  }
  sync_folder(path.parent_path());
  return {};
}

int plain_rename(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

bool process_gone(long pid) {
  if (pid <= 0 || pid == ::getpid()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

Result<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               FileAccess access, ParentFolders parents) {
  if (parents == ParentFolders::made && path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  // A name of its own: O_EXCL never writes into a file that is already there
  // (a leftover whose name a new process happens to share).
  auto claimed = claim_new_file([&](std::uint64_t) { return temporary_path(path); }, access);
  if (!claimed) return std::unexpected(claimed.error());
  return fill_and_place(std::move(*claimed), bytes, path, plain_rename);
}

Result<> replace_regular_file(const std::filesystem::path& path, std::string_view bytes,
                              const NameAt& temporary_at) {
  struct stat st {};
  const bool absent = ::lstat(path.c_str(), &st) != 0;
  if (absent && errno != ENOENT) return fail(os_error_text(errno));
  if (!absent && !S_ISREG(st.st_mode)) return fail("Not a regular file");
  auto claimed = claim_new_file(temporary_at);
  if (!claimed) return std::unexpected(claimed.error());
  // Where the name was free, whatever took it since is not replaced either.
  if (absent)
    return fill_and_place(std::move(*claimed), bytes, path, [](const char* from, const char* to) {
      return move_no_replace(from, to);
    });
  return fill_and_place(std::move(*claimed), bytes, path, plain_rename);
}

Result<> move_aside_unreadable(const std::filesystem::path& path) {
  auto moved = move_to_free_name(path, [&](std::uint64_t n) {
    std::filesystem::path aside = path;
    aside += ".unreadable";
    if (n > 1) aside += "." + std::to_string(n);
    return aside;
  });
  if (!moved) return std::unexpected(moved.error());
  return {};
}

Result<> write_json_file(const std::filesystem::path& path, const ordered_json& value,
                         FileAccess access, ParentFolders parents) {
  return write_file_atomically(path, to_pretty(value), access, parents);
}

std::optional<std::string> read_state_bytes(const std::filesystem::path& path,
                                            std::uint64_t limit) {
  return read_regular_file(path, limit);
}

std::optional<json> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_state_bytes(path);
  if (!bytes) return std::nullopt;
  auto value = parse_strict(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<> lock_data_folder() {
  static std::mutex once;
  static int held = -1;  // open for the life of the process: closing it would unlock
  std::lock_guard guard(once);
  if (held >= 0) return {};
  auto folder = data_dir();
  // Close-on-exec: a game started by this launcher must not keep the folder
  // taken after the launcher has ended.
  int fd = ::open((folder / kDataFolderLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return fail("Another Corvane Launcher is already using the data folder. Close it before "
                  "starting a new one.");
    return {};
  }
  held = fd;
  return {};
}

void remove_leftover_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    long writer = temporary_writer(it->path().filename().native());
    if (writer < 0 || !process_gone(writer)) continue;
    if (it->symlink_status(ec).type() != std::filesystem::file_type::regular) continue;
    ::unlink(it->path().c_str());
  }
}

bool is_state_temporary(std::string_view name) { return temporary_writer(name) >= 0; }

FileSync set_file_sync(FileSync sync) { return file_sync().replace(std::move(sync)); }

std::unique_lock<std::mutex> lock_state_file(const std::filesystem::path& path) {
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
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

Result<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int error = move_no_replace(from, to); error != 0) return fail(os_error_text(error));
  return {};
}

Result<Exchanged> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  int error = move_calls().with([&](const MoveCalls& calls) {
    return calls.rename2(a.c_str(), b.c_str(), RENAME_EXCHANGE);
  });
  if (error == 0) return Exchanged::swapped;
  if (flag_refused(error)) return Exchanged::unsupported;
  return fail(os_error_text(error));
}

MoveCalls set_move_calls(MoveCalls calls) { return move_calls().replace(std::move(calls)); }

Result<NewFile> claim_new_file(const NameAt& name_at, FileAccess access) {
  mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  std::filesystem::path tried;
  for (std::uint64_t n = 1;; ++n) {
    auto path = name_at(n);
    // Names that stop changing have nothing more to offer: the taken one is
    // the answer, never a loop on it.
    if (n > 1 && path == tried) return fail(os_error_text(EEXIST));
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.is_open()) return NewFile{std::move(path), std::move(fd)};
    if (errno != EEXIST) return fail(os_error_text(errno));
    tried = std::move(path);
  }
}

Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                const NameAt& name_at) {
  for (std::uint64_t n = 1;; ++n) {
    auto target = name_at(n);
    int error = move_no_replace(from, target);
    if (error == 0) return target;
    if (error != EEXIST) return fail(os_error_text(error));
  }
}

}  // namespace cv::base
