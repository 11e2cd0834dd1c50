/*
 * Makes, lists and tidies the zip backups of a world, kept in the instance folder under "backups"
 * and the world's name. A file's name carries its second and kind, and listing reads both back
 * from it. A backup is written to a ".part" file and renamed when complete, so an unfinished one
 * is never listed. Beside it lies a record of the "level.dat" it was made from, which later tells
 * whether the world has changed.
 */
#include "worlds/backups.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "base/clock.hpp"
#include "base/paths.hpp"
#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "worlds/world_lock.hpp"
#include "worlds/world_zip.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

// For example 1700000000 and "auto" give "1700000000-auto.zip". parse_backup_name reads this form
// back, so the two must change together.
std::string backup_name(std::uint64_t seconds, std::string_view kind) {
  return std::to_string(seconds) + "-" + std::string(kind) + ".zip";
}

// Looks at the name itself: a link whose target is gone still counts as taken.
bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}


// The record of "1700000000-auto.zip" is ".1700000000-auto.zip.level". It does not end in ".zip",
// so listing passes over it.
fs::path record_path(const fs::path& folder, std::string_view file) {
  return folder / ("." + std::string(file) + ".level");
}

// One or more digits, optionally after a single "+", that fit in 64 bits.
std::optional<std::uint64_t> parse_seconds(std::string_view text) {
  // Removed by hand because from_chars takes no plus sign; a second one, as in "++5", then fails
  // there.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Only builds the path; the folder need not exist. Either name being refused fails the call before
// a path is made from it.
Result<fs::path> backups_dir(std::string_view instance, std::string_view world) {
  auto folder = instance_dir(instance);
  if (!folder) return std::unexpected(folder.error());
  auto name = check_file_name(world);
  if (!name) return std::unexpected(name.error());
  return *folder / "backups" / *name;
}

Result<BackupEntry> zip_world(std::string_view instance, std::string_view world,
                              std::string_view kind) {
  // The names are checked before a hold is asked for them.
  if (auto source = world_dir(instance, world); !source) return std::unexpected(source.error());
  // Lives until the return, so the world stays held for the whole of the zipping.
  auto held = hold_world(instance, world, WorldJob::backup);
  if (!held) return std::unexpected(held.error());
  return zip_held_world(instance, world, kind);
}

// The caller must already hold the world, as zip_world does, and keep the hold until this returns.
// The order is stamp, claim of a ".part" name, archive, rename, record.
Result<BackupEntry> zip_held_world(std::string_view instance, std::string_view world,
                                   std::string_view kind) {
  auto source = world_dir(instance, world);
  if (!source) return std::unexpected(source.error());
  // Taken before the archive is read: a save while it is written then shows
  // as a change, and the world is backed up again next time.
  auto stamp = level_stamp(*source);
  if (!stamp) return fail(std::string(kWorldGone));
  auto folder = backups_dir(instance, world);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(os_error_text(ec));

  // The first second from now on whose name is free and whose ".part" this
  // call creates: two backups started together never share a file.
  std::uint64_t at = unix_seconds();
  auto claim = claim_new_file([&](std::uint64_t n) {
    // A call after the first means the last ".part" name was taken, so it moves on a second.
    // Starting at 100 with "100-auto.zip" present, the first try is 101; if "101-auto.zip.part"
    // exists too, the next is 102.
    if (n > 1) ++at;
    while (exists_no_follow(*folder / backup_name(at, kind))) ++at;
    return *folder / (backup_name(at, kind) + ".part");
  });
  if (!claim) return std::unexpected(claim.error());
  const fs::path& part = claim->path;
  auto written = write_world_zip(claim->fd.fd(), *source);
  // A write error may show up only on closing, so the close has to succeed before the file may get
  // its final name.
  if (written && !claim->fd.close()) written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(part.c_str());
    return fail("Couldn't back up " + std::string(world) + ": " + written.error().message);
  }
  // Its name, or a later second's when a file of that name appeared meanwhile.
  const std::uint64_t claimed = at;
  auto taken = move_to_free_name(part, [&](std::uint64_t n) {
    // Counts from the claimed second, not from the last try: with 101 claimed, the first try is
    // 101 and the third 103. It also leaves in "at" the second of the name finally used, which the
    // entry below is built from.
    at = claimed + n - 1;
    return *folder / backup_name(at, kind);
  });
  if (!taken) return std::unexpected(taken.error());

  BackupEntry entry{backup_name(at, kind), at, 0, std::string(kind)};
  // Recorded under the final name, which is known only after the rename.
  record_level_stamp(*folder, entry.file, *stamp);
  struct stat info {};
  // If this fails the size stays 0; the backup itself is still answered as made.
  if (::stat((*folder / entry.file).c_str(), &info) == 0)
    entry.size = static_cast<std::uint64_t>(info.st_size);
  return entry;
}

// The first dash ends the seconds and all after it is the kind, so "1700000000-before-update.zip"
// has the kind "before-update". The creation time comes from the name alone, not from the file's
// own times. The size is passed through unchecked.
std::optional<BackupEntry> parse_backup_name(std::string_view name, std::uint64_t size) {
  constexpr std::string_view kZip = ".zip";
  if (name.size() <= kZip.size() || !name.ends_with(kZip)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kZip.size());
  auto dash = stem.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto seconds = parse_seconds(stem.substr(0, dash));
  if (!seconds) return std::nullopt;
  return BackupEntry{std::string(name), *seconds, size, std::string(stem.substr(dash + 1))};
}

Result<std::vector<BackupEntry>> list_world_backups(std::string_view instance,
                                                    std::string_view world) {
  auto folder = backups_dir(instance, world);
  if (!folder) return std::unexpected(folder.error());
  std::vector<BackupEntry> backups;
  auto names = list_names(*folder);
  // A folder that cannot be listed, such as that of a world never backed up, gives an empty list
  // and no failure.
  if (!names) return backups;
  for (const auto& raw : *names) {
    struct stat info {};
    std::uint64_t size = ::stat((*folder / raw).c_str(), &info) == 0
                             ? static_cast<std::uint64_t>(info.st_size)
                             : 0;
    // The filter for the whole folder: records, ".part" files and foreign names do not parse and
    // drop out.
    if (auto entry = parse_backup_name(utf8_lossy(raw), size)) backups.push_back(std::move(*entry));
  }
  // Newest first, which the pruning of automatic backups relies on; backups of the same second
  // keep the order they were listed in.
  std::stable_sort(backups.begin(), backups.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.created > b.created; });
  return backups;
}

ordered_json backup_entry_to_json(const BackupEntry& entry) { return write_value(entry); }

// Size and modification time, to the nanosecond, of "level.dat" stand for the state of the world.
// None when that file cannot be reached, which zip_held_world reports as the world being gone.
std::optional<LevelStamp> level_stamp(const fs::path& world) {
  struct stat info {};
  if (::stat((world / "level.dat").c_str(), &info) != 0) return std::nullopt;
  return LevelStamp{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                    info.st_mtim.tv_nsec};
}

// None when the backup has no readable record; callers must not take that for a changed world.
std::optional<LevelStamp> recorded_level_stamp(const fs::path& folder, std::string_view file) {
  return read_json_file_as<LevelStamp>(record_path(folder, file));
}

void record_level_stamp(const fs::path& folder, std::string_view file, const LevelStamp& stamp) {
  // Else an earlier record of this name would stand for a world it never held.
  if (!write_json_file(record_path(folder, file), write_value(stamp)))
    remove_backup_record(folder, file);
}

void remove_backup_record(const fs::path& folder, std::string_view file) {
  ::unlink(record_path(folder, file).c_str());
}

// Must not run while a backup is being made in this instance: it cannot tell a ".part" file still
// being written from an abandoned one.
void remove_unfinished_backups(const fs::path& instance_folder) {
  constexpr std::string_view kPart = ".part";
  // Never through a link: what lies outside is not ours to remove.
  auto is_folder = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  const fs::path backups = instance_folder / "backups";
  auto worlds = is_folder(backups) ? list_names(backups) : std::nullopt;
  if (!worlds) return;
  for (const auto& world : *worlds) {
    auto names = is_folder(backups / world) ? list_names(backups / world) : std::nullopt;
    if (!names) continue;
    remove_leftover_temporaries(backups / world);
    for (const auto& name : *names) {
      std::string_view view = name;
      // What precedes ".part" must itself be a backup name: "1700000000-auto.zip.part" goes,
      // "notes.part" stays. The size of 0 is a filler, as only the success of the parse counts.
      if (!view.ends_with(kPart) ||
          !parse_backup_name(view.substr(0, view.size() - kPart.size()), 0))
        continue;
      fs::path part = backups / world / name;
      struct stat info {};
      // A folder or link that bears such a name is left alone.
      if (::lstat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(part.c_str());
    }
  }
}

}  // namespace cv::worlds
