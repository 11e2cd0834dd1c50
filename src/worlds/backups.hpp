#pragma once
// World backups: zip archives of one world folder in the instance folder's
// "backups/<world>", named "<seconds>-<kind>.zip" (kinds "manual", "auto",
// "restore"), and the automatic backups taken before content changes. Beside
// each archive a hidden record ".<file>.level" keeps what the world's
// "level.dat" was when the backup began; the listing never shows it.
// Blocking file work on the calling thread. A backup holds its world
// (hold_world) while it reads it, an automatic one from its due check to its
// pruning, leaving a world to the automatic backup that holds it; a name is
// claimed by creating its ".part" file exclusively and taken by a rename that
// never replaces.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::worlds {

struct BackupEntry {
  std::string file;          // "<created>-<kind>.zip"
  std::uint64_t created = 0;  // seconds of the name
  std::uint64_t size = 0;    // bytes of the archive
  std::string kind;
};

// A world's "level.dat" as its metadata gives it. Two stamps that differ mean
// the world was saved in between, whichever way the clock went meanwhile.
struct LevelStamp {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const LevelStamp&) const = default;
};

inline constexpr std::string_view kWorldGone = "That world isn't there any more.";
inline constexpr std::string_view kBackupGone = "That backup isn't there any more.";

// Automatic backups kept per world; older ones are deleted for good.
inline constexpr std::size_t kKeptAutoBackups = 5;
// Worlds larger than this get no automatic backup.
inline constexpr std::uint64_t kMaxAutoBackupBytes = 3ull << 30;

// The instance folder's "backups/<world>"; not created.
// Failure: instance_dir's, then "Refused the file name {}."
Result<std::filesystem::path> backups_dir(std::string_view instance, std::string_view world);

// Archives the world as a new backup of this kind, named by the backup
// clock's second, or the next free one, holding the world for a backup, and
// records "level.dat" as it was before the archive was begun (a record that
// cannot be written is left out: the backup stands without it).
// Failures: hold_world's, world_dir's, "That world isn't there any more.",
// backups_dir's, the system's text for the folder or the ".part" file or the
// final rename, "Couldn't back up {world}: {reason}" when the archive cannot
// be written or a file it listed went away meanwhile.
Result<BackupEntry> zip_world(std::string_view instance, std::string_view world,
                              std::string_view kind);

// zip_world for a caller that holds the world already (a restore, an
// automatic backup).
Result<BackupEntry> zip_held_world(std::string_view instance, std::string_view world,
                                   std::string_view kind);

// The world's backups, newest first; none when the folder is missing.
// Failure: backups_dir's.
Result<std::vector<BackupEntry>> list_world_backups(std::string_view instance,
                                                    std::string_view world);

// The entry a backup file name stands for; nothing when the name is not a
// backup's ("<digits>-<kind>.zip", the digits optionally after one "+").
std::optional<BackupEntry> parse_backup_name(std::string_view name, std::uint64_t size);

ordered_json backup_entry_to_json(const BackupEntry& entry);

// The world folder's "level.dat" now (links followed); nothing when it
// cannot be stat'ed.
std::optional<LevelStamp> level_stamp(const std::filesystem::path& world);

// The stamp recorded with the backup file in the backups folder; nothing for
// a backup without a readable record (one made before records were kept).
std::optional<LevelStamp> recorded_level_stamp(const std::filesystem::path& folder,
                                               std::string_view file);

// Records stamp as what "level.dat" was when the world was as the backup
// holds it (or deletes the record where it cannot be written); never fails.
void record_level_stamp(const std::filesystem::path& folder, std::string_view file,
                        const LevelStamp& stamp);

// Deletes the record of a backup file that is gone or going; never fails.
void remove_backup_record(const std::filesystem::path& folder, std::string_view file);

// Backs up every world of the instance whose "level.dat" matches the record
// of none of its backups (where none has a record, whose "level.dat" was
// written after the newest backup's second, leaving out backups named later
// than the backup clock's now) and not over kMaxAutoBackupBytes, then deletes
// its "auto" backups past the newest kKeptAutoBackups, never the one just
// made (those named later than now rank oldest). Each world is held from its
// due check to its pruning: a second call at the same time passes over a
// world the first holds, which that one backs up as it is (nothing changes it
// meanwhile: the caller holds the instance's busy mark), and answers without
// waiting for it. A world being restored is passed over. Once the runtime
// stops, no further world is looked at. Answers the number this call backed
// up; 0 while the instance's game runs. Never fails. Called by a job that
// holds the instance's busy mark, from its task, not the blocking pool: each
// world's file work runs on the blocking pool, awaited.
std::uint32_t auto_backup_worlds(std::string_view instance_id);

// The worlds auto_backup_worlds would back up now, in listing order.
std::vector<std::string> worlds_due_for_backup(std::string_view instance_id);

// Removes the ".part" files of backups killed while being written, and the
// temporary files of records, from the instance folder's "backups/<world>"
// folders. Call at start, before any command runs: then no backup is being
// written.
void remove_unfinished_backups(const std::filesystem::path& instance_folder);

// Bytes of every regular file below folder; links are neither followed nor counted.
std::uint64_t folder_size(const std::filesystem::path& folder);

}  // namespace cv::worlds

CV_RECORD(cv::worlds::BackupEntry, file, created, size, kind)
CV_RECORD(cv::worlds::LevelStamp, size, seconds, nanoseconds)
