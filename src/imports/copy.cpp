#include "imports/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>

#include "imports/candidate.hpp"
#include "base/os_error.hpp"
#include "base/owned_fd.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/runtime.hpp"
#include "base/events.hpp"
#include "base/text.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "packs/own_files.hpp"
#include "play/client_mod.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 19> kSkipList = {
    "bin",           "logs",         "debug",               ".cache",
    ".quilt",        "assets",       ".fabric",             "natives",
    "runtime",       "versions",     "webcache",            "webcache2",
    "downloads",     "libraries",    ".mixin.out",          "crash-reports",
    "profile.json",  "treatment_tags.json",                 "minecraftinstance.json",
};

constexpr std::uint64_t kProgressEvery = 64;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

bool copy_bytes(int from, int to) {
  // copy_file_range keeps the copy in the kernel (and shares extents where
  // the file system can); the plain loop serves where it is refused.
  for (;;) {
    auto n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  std::array<char, 1 << 16> buffer;
  for (;;) {
    auto got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t put = 0; put < got;) {
      auto n = ::write(to, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      put += n;
    }
  }
}

struct Walk {
  std::vector<fs::path> files;  // relative to the source, in walk order
};

Result<Walk> walk_source(const fs::path& source, const std::vector<std::string>& extra_names,
                         const std::vector<FileId>& never_enter) {
  Walk walk;
  std::vector<fs::path> pending{fs::path()};  // relative folders still to list
  while (!pending.empty()) {
    fs::path relative = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(source / relative, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      auto status = it->symlink_status(type_ec);
      if (type_ec) return fail(os_error_text(type_ec));
      fs::path name = it->path().filename();
      if (relative.empty() && left_behind(name.native(), extra_names)) continue;
      // The source's own hidden files and folders (a waiting download, a
      // removed pack's folder, a restore's note, a temporary) are no files
      // of the player's: the copy's start would act on them as its own.
      if (packs::is_launcher_file(name.native())) continue;
      if (fs::is_directory(status)) {
        auto id = file_id(it->path());
        if (id && std::find(never_enter.begin(), never_enter.end(), *id) != never_enter.end())
          continue;
        pending.push_back(relative / name);
      } else if (fs::is_regular_file(status)) {
        walk.files.push_back(relative / name);
      }
      // Links, FIFOs, sockets and devices stay behind.
    }
    if (ec) return fail(os_error_text(ec));
  }
  return walk;
}

// The fields of fill saved in the new record; answers its game directory.
// Failures: update_instance's, game_dir's.
Result<fs::path> fill_record(mc::Instance& made,
                             const std::function<void(mc::Instance&)>& fill) {
  if (fill) {
    auto saved = mc::update_instance(made.id, fill);
    if (!saved) return std::unexpected(saved.error());
    made = std::move(*saved);
  }
  return mc::game_dir(made.id);
}

}  // namespace

bool left_behind(std::string_view name, const std::vector<std::string>& extra_names) {
  if (std::find(extra_names.begin(), extra_names.end(), name) != extra_names.end()) return true;
  std::string lower = ascii_lower(name);
  if (lower.starts_with("launcher_")) return true;
  return std::find(kSkipList.begin(), kSkipList.end(), lower) != kSkipList.end();
}

Result<> copy_regular_file(const fs::path& source, const fs::path& target) {
  // A file swapped for a link or a FIFO since the walk is neither followed
  // nor waited on.
  auto from = open_regular_file(source, FinalLink::refuse);
  if (!from) return std::unexpected(from.error());
  struct stat info {};
  if (::fstat(from->fd(), &info) != 0) return fail(os_error_text(errno));
  OwnedFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    (info.st_mode & 0777) | 0600));
  if (!to.is_open() || !copy_bytes(from->fd(), to.fd()) || !to.close())
    return fail(os_error_text(errno));
  return {};
}

Result<> copy_game_folder(std::string_view id, const fs::path& source, const fs::path& target,
                          const std::vector<std::string>& extra_names) {
  // A folder that holds the launcher's own data would otherwise be copied
  // into one of its instances, the copy included.
  std::vector<FileId> never_enter;
  for (const fs::path& own : {target, data_dir()})
    if (auto found = file_id(own)) never_enter.push_back(*found);
  auto walk = walk_source(source, extra_names, never_enter);
  if (!walk) return std::unexpected(walk.error());
  std::uint64_t total = walk->files.size();
  for (std::uint64_t i = 0; i < total; ++i) {
    const fs::path& relative = walk->files[i];
    fs::path place = target / relative;
    std::error_code ec;
    fs::create_directories(place.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    if (auto copied = copy_regular_file(source / relative, place); !copied)
      return fail("Couldn't copy " + path_text(relative) + ": " + copied.error().message);
    if (i % kProgressEvery == 0) emit_progress(id, kStageCopyingFiles, i, total);
  }
  return {};
}

Result<Result<>> copy_on_blocking_pool(std::string_view id, const fs::path& source,
                                       const fs::path& target,
                                       const std::vector<std::string>& extra_names) {
  try {
    return run_blocking([&] { return copy_game_folder(id, source, target, extra_names); });
  } catch (const std::exception& broke) {
    return fail(std::string("The copy stopped before it finished (") + broke.what() +
                "). The new instance keeps what was copied so far.");
  }
}

Result<mc::MarkedInstance> new_instance_from_folder(const FolderInstance& what) {
  auto made = play::new_ready_instance(what.name, what.version, what.loader, what.loader_version,
                                       what.job);
  if (!made) return made;
  const std::string id = made->instance.id;
  // Marked until the copy has ended: a launcher killed while copying leaves
  // a half copy that the next start removes instead of listing it.
  if (auto marked = mc::mark_being_made(id); !marked) {
    (void)mc::recycle_marked_instance(made->busy);
    return std::unexpected(marked.error());
  }
  auto game = fill_record(made->instance, what.fill);
  if (!game) {
    (void)mc::clear_being_made(id);
    return std::unexpected(game.error());
  }
  auto copied = copy_on_blocking_pool(id, what.source, *game, what.extra_names);
  if (!copied) {
    (void)mc::clear_being_made(id);
    return std::unexpected(copied.error());
  }
  // A mark that stayed would take the whole copy away at the next start.
  Result<> finished = *copied ? mc::clear_being_made(id) : *copied;
  if (!finished) {
    emit_progress(id, kStageStopped, 0, 0);
    (void)mc::recycle_marked_instance(made->busy);
    return std::unexpected(finished.error());
  }
  return made;
}

}  // namespace cv::imports
