/*
 * Resolves an instance and a world or file name to a checked path, then hands the work to the
 * world scan, the backup archives, the Trash or the file manager. The functions share no state,
 * and a path that cannot be resolved ends the call before anything on disk changes.
 */
#include "worlds/commands.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "mc/instance.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"

namespace cv::worlds {
namespace fs = std::filesystem;

Result<std::vector<WorldEntry>> list_worlds(std::string instance) { return scan_worlds(instance); }

Result<> delete_world(std::string instance, std::string id) {
  auto world = world_dir(instance, id);
  if (!world) return std::unexpected(world.error());
  // A folder without "level.dat" counts as no world, so it is not moved to the Trash from here.
  if (!has_level(*world)) return fail(std::string(kWorldGone));
  return platform::move_to_recycle_bin(*world);
}

Result<> open_world(std::string instance, std::string id) {
  auto world = world_dir(instance, id);
  if (!world) return std::unexpected(world.error());
  // Not tested for existence and not waited for: the file manager says what it finds.
  (void)platform::opener().open(world->string());
  return {};
}

Result<> open_replays(std::string instance) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  auto replays = *game / "replays";
  std::error_code ec;
  fs::create_directories(replays, ec);
  if (ec) return fail(os_error_text(ec));
  (void)platform::opener().open(replays.string());
  return {};
}

Result<BackupEntry> backup_world(std::string instance, std::string world) {
  return zip_world(instance, world, "manual");
}

Result<std::vector<BackupEntry>> list_backups(std::string instance, std::string world) {
  return list_world_backups(instance, world);
}

Result<> delete_backup(std::string instance, std::string world, std::string file) {
  auto folder = backups_dir(instance, world);
  if (!folder) return std::unexpected(folder.error());
  // Checked before the join: an absolute name would replace the folder in the path, and ".." would
  // climb out of it.
  auto name = check_file_name(file);
  if (!name) return std::unexpected(name.error());
  auto backup = *folder / *name;
  struct stat info {};
  if (::stat(backup.c_str(), &info) != 0) return fail(std::string(kBackupGone));
  auto trashed = platform::move_to_recycle_bin(backup);
  // Only once the archive has gone: a backup the Trash refused stays listed, and the automatic
  // backups still compare "level.dat" with its record.
  if (trashed) remove_backup_record(*folder, *name);
  return trashed;
}

}  // namespace cv::worlds
