#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/clock.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "mc/running_games.hpp"
#include "worlds/backups.hpp"
#include "worlds/world_lock.hpp"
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

// Deletes for good the world's "auto" backups past the newest ones kept,
// never just_made. One named later than now (the clock ran ahead, then was
// put right) ranks below every other: its name tells nothing of its age, and
// by it alone the backup just made would rank oldest and go at once.
void prune_auto_backups(std::string_view instance, std::string_view world,
                        std::string_view just_made) {
  auto backups = list_world_backups(instance, world);
  auto folder = backups_dir(instance, world);
  if (!backups || !folder) return;
  const std::uint64_t now = unix_seconds();
  std::vector<const BackupEntry*> others;
  for (const auto& backup : *backups)
    if (backup.kind == "auto" && backup.file != just_made) others.push_back(&backup);
  std::ranges::stable_partition(others, [&](const BackupEntry* b) { return b->created <= now; });
  const std::size_t room = kKeptAutoBackups - (just_made.empty() ? 0 : 1);
  for (std::size_t i = room; i < others.size(); ++i) {
    ::unlink((*folder / others[i]->file).c_str());
    remove_backup_record(*folder, others[i]->file);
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

// The instance's worlds in listing order, a restore's own folder left out.
struct World {
  std::string id;
  fs::path folder;
};
std::vector<World> worlds_of(std::string_view instance) {
  std::vector<World> worlds;
  auto game = mc::game_dir(instance);
  if (!game) return worlds;
  auto names = list_names(*game / "saves");
  if (!names) return worlds;
  for (const auto& raw : *names) {
    fs::path folder = *game / "saves" / raw;
    if (!is_restore_folder(raw) && has_level(folder))
      worlds.push_back({utf8_lossy(raw), std::move(folder)});
  }
  return worlds;
}

// Held from the due check to the pruning. A world another automatic backup
// holds is left to it: that one records the world as it is now, since nothing
// writes into the world meanwhile (every automatic backup runs under its
// caller's busy mark, which keeps the game from starting in the instance
// until that backup is done, and a restore is refused while it holds the
// world), and this caller's own changes are outside the world. So no caller
// waits for another's zip, and none parks a thread of either pool for it.
// Only the file work takes a thread of the blocking pool; none starts once
// the runtime stops (that pool then runs work on the calling thread).
bool back_up_if_due(std::string_view instance, const World& world) {
  auto held = hold_world(instance, world.id, WorldJob::automatic_backup);
  if (!held) return false;
  return run_blocking([&] {
    if (stopping() || !is_due(instance, world.id, world.folder)) return false;
    auto made = zip_held_world(instance, world.id, "auto");
    prune_auto_backups(instance, world.id, made ? std::string_view(made->file) : "");
    return made.has_value();
  });
}

}  // namespace

std::uint64_t folder_size(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : size_below(fd);
}

std::vector<std::string> worlds_due_for_backup(std::string_view instance_id) {
  std::vector<std::string> due;
  for (auto& world : worlds_of(instance_id))
    if (is_due(instance_id, world.id, world.folder)) due.push_back(std::move(world.id));
  return due;
}

std::uint32_t auto_backup_worlds(std::string_view instance_id) {
  if (mc::is_running(instance_id)) return 0;
  std::uint32_t made = 0;
  for (const auto& world : worlds_of(instance_id)) {
    if (stopping()) break;
    if (back_up_if_due(instance_id, world)) ++made;
  }
  return made;
}

}  // namespace cv::worlds
