#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "mc/running_games.hpp"
#include "worlds/backups.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Sizes below the folder open at dir_fd (taken over). Links are skipped, so
// a link back up cannot loop and a link out counts nothing.
std::uint64_t size_below(int dir_fd) {
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(dir_fd));
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  std::uint64_t total = 0;
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      int sub = ::openat(::dirfd(dir.get()), item->d_name,
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += size_below(sub);
    } else if (S_ISREG(info.st_mode)) {
      total += static_cast<std::uint64_t>(info.st_size);
    }
  }
  return total;
}

// Deletes for good the world's "auto" backups past the newest ones kept.
void prune_auto_backups(std::string_view instance, std::string_view world) {
  auto backups = list_world_backups(instance, world);
  auto folder = backups_dir(instance, world);
  if (!backups || !folder) return;
  std::size_t kept = 0;
  for (const auto& backup : *backups) {
    if (backup.kind != "auto") continue;
    if (kept < kKeptAutoBackups) {
      ++kept;
      continue;
    }
    ::unlink((*folder / backup.file).c_str());
    remove_backup_record(*folder, backup.file);
  }
}

// The newest backup's second, leaving out those named in the future: one
// named while the clock ran ahead would hold the world's backups off until
// that date.
std::uint64_t newest_backup(const std::vector<BackupEntry>& backups) {
  const std::uint64_t now = unix_seconds();
  for (const auto& backup : backups)
    if (backup.created <= now) return backup.created;
  return 0;
}

// Told by difference, not by order: a "level.dat" saved while the clock ran
// ahead is later than every backup of the unchanged world, and one saved after
// the clock was set back is earlier than the backup it changed since. Names
// say no better which backup is the newest, so a world that matches any
// backup's record is one that backup holds.
bool changed_since_backup(std::string_view instance, const std::string& world,
                          const LevelStamp& level) {
  auto backups = list_world_backups(instance, world);
  auto folder = backups_dir(instance, world);
  if (!backups || !folder) return true;
  bool recorded = false;
  for (const auto& backup : *backups) {
    auto kept = recorded_level_stamp(*folder, backup.file);
    if (!kept) continue;
    if (*kept == level) return false;
    recorded = true;
  }
  if (recorded) return true;
  // Only backups made before records were kept: by their names' seconds.
  return level.seconds >= 0 && static_cast<std::uint64_t>(level.seconds) > newest_backup(*backups);
}

bool is_due(std::string_view instance, const std::string& world, const fs::path& folder) {
  auto level = level_stamp(folder);
  if (!level || !changed_since_backup(instance, world, *level)) return false;
  // Measured only now, once the world is known to be due.
  return folder_size(folder) <= kMaxAutoBackupBytes;
}

}  // namespace

std::uint64_t folder_size(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : size_below(fd);
}

std::vector<std::string> worlds_due_for_backup(std::string_view instance_id) {
  std::vector<std::string> due;
  auto game = mc::game_dir(instance_id);
  if (!game) return due;
  auto names = list_names(*game / "saves");
  if (!names) return due;
  for (const auto& raw : *names) {
    fs::path folder = *game / "saves" / raw;
    if (is_restore_folder(raw) || !has_level(folder)) continue;
    std::string world = utf8_lossy(raw);
    if (is_due(instance_id, world, folder)) due.push_back(std::move(world));
  }
  return due;
}

std::uint32_t auto_backup_worlds(std::string_view instance_id) {
  if (mc::is_running(instance_id)) return 0;
  std::uint32_t made = 0;
  for (const auto& world : worlds_due_for_backup(instance_id)) {
    if (zip_world(instance_id, world, "auto")) ++made;
    prune_auto_backups(instance_id, world);
  }
  return made;
}

}  // namespace cv::worlds
