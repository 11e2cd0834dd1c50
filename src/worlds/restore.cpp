#include "worlds/restore.hpp"
#include "worlds/commands.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/json_records.hpp"
#include "base/os_error.hpp"
#include "base/owned_fd.hpp"
#include "base/path_checks.hpp"
#include "base/regular_file.hpp"
#include "base/state_files.hpp"
#include "base/zip.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"
#include "platform/trash.hpp"
#include "worlds/backups.hpp"
#include "worlds/world_lock.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {

// What a restore without the exchange step notes beside the worlds while the
// old world waits aside: the world's name, the name it waits under, and
// whether its "restore" backup holds it.
struct SetAsideNote {
  std::string world;
  std::string aside;
  bool backed_up = false;
};

}  // namespace cv::worlds

CV_RECORD(cv::worlds::SetAsideNote, world, aside, backed_up)

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRunning = "Close Minecraft before restoring a world.";
constexpr ZipEntryTexts kEntryTexts{
    .too_large = "An entry of the backup is too large",
    .damaged = "The backup is damaged: an entry doesn't unpack to the size it states.",
    .bomb = "The backup was refused: it would unpack to more than 100 times its size."};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The mark of ours at the top of a world, whatever it is, and what lies below
// it: an archive that holds one (a backup of an older build) never marks the
// world it puts back.
bool is_set_aside_mark(std::string_view relative) {
  return relative.starts_with(kSetAsideMark) &&
         (relative.size() == kSetAsideMark.size() || relative[kSetAsideMark.size()] == '/');
}

// One safe entry and where it lands below the folder unpacked into.
struct Placed {
  std::string relative;  // "" for the folder itself
  bool folder = false;
};

// Nothing for an entry to skip.
Result<std::optional<Placed>> place(const ZipEntries& zip, std::uint64_t index) {
  if (zip.nul_names.contains(index)) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip.archive.get(), index, 0, &st) != 0)
    return fail(zip_strerror(zip.archive.get()));
  std::string_view name = st.name ? st.name : "";
  auto relative = contained_entry_path(name);
  if (!relative || is_set_aside_mark(*relative)) return std::nullopt;
  bool folder = !name.empty() && is_separator(name.back());
  if (!folder && relative->empty()) return std::nullopt;
  return Placed{std::move(*relative), folder};
}

// Refuses, before anything is written, an archive whose files state too much.
Result<> weigh(const ZipEntries& zip) {
  ZipSizes total;
  for (std::uint64_t i = 0; i < zip.count; ++i) {
    auto placed = place(zip, i);
    if (!placed) return std::unexpected(placed.error());
    if (!*placed || (*placed)->folder) continue;
    if (auto weighed = add_zip_entry_sizes(zip.archive.get(), i, kEntryTexts, total); !weighed)
      return weighed;
  }
  return {};
}

// Unpacks every safe entry below folder; the first failure ends it.
Result<> unpack(const ZipEntries& zip, const fs::path& folder) {
  for (std::uint64_t i = 0; i < zip.count; ++i) {
    auto placed = place(zip, i);
    if (!placed) return std::unexpected(placed.error());
    if (!*placed) continue;
    fs::path target = (*placed)->relative.empty() ? folder : folder / (*placed)->relative;
    if ((*placed)->folder) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return fail(os_error_text(ec));
      continue;
    }
    // Only folders and plain files are made: nothing unpacked can lead outside.
    auto copied = copy_zip_entry(zip.archive.get(), i, target, kEntryTexts);
    if (!copied) return copied;
  }
  return {};
}

constexpr std::string_view kReplacedSuffix = ".replaced";

// The n-th name the old world may wait under while the new one moves in:
// "<world>.replaced", "<world>.replaced.2", ...
fs::path aside_name(const fs::path& world, std::uint64_t n) {
  fs::path aside = world;
  aside += kReplacedSuffix;
  if (n > 1) aside += "." + std::to_string(n);
  return aside;
}

// The world and number a name of aside_name stands for, when it is one.
struct AsideName {
  std::string world;
  std::uint64_t n = 1;
};
std::optional<AsideName> read_aside_name(std::string_view name) {
  auto at = name.rfind(kReplacedSuffix);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + kReplacedSuffix.size());
  AsideName aside{std::string(name.substr(0, at))};
  if (rest.empty()) return aside;
  std::string_view digits = rest.substr(1);
  if (rest[0] != '.' || digits.empty() || digits.size() > 18 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  aside.n = std::stoull(std::string(digits));
  if (aside.n < 2) return std::nullopt;
  return aside;
}

// One above every aside name of the world there now (taken by a restore or
// not), so that of the world's aside names the highest is always the one
// last under its own name.
std::uint64_t next_aside_number(const fs::path& world) {
  std::uint64_t highest = 0;
  auto names = list_names(world.parent_path());
  for (const auto& name : names.value_or(std::vector<std::string>{})) {
    auto aside = read_aside_name(name);
    if (aside && aside->world == world.filename().string()) highest = std::max(highest, aside->n);
  }
  return highest + 1;
}

// The mark an older build put inside the folder it set aside: the start
// still reads it.
bool marked_set_aside(const fs::path& folder) {
  std::error_code ec;
  return fs::symlink_status(folder / kSetAsideMark, ec).type() == fs::file_type::regular;
}
void unmark_set_aside(const fs::path& folder) {
  std::error_code ec;
  fs::remove(folder / kSetAsideMark, ec);
}

// The saves folder itself, never through a link: the note is made and
// removed only there. Not open where "saves" is a link.
OwnedFd open_saves(const fs::path& saves) {
  return OwnedFd(::open(saves.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void remove_note(const OwnedFd& saves) {
  if (saves.is_open()) ::unlinkat(saves.fd(), std::string(kSetAsideMark).c_str(), 0);
}

// The note as one exclusive create, whole before the world moves; where
// "saves" is a link nothing is noted (the start sweeps no such folder) and
// the moves go on unnoted.
Result<> write_note(const OwnedFd& saves, const SetAsideNote& note) {
  if (!saves.is_open()) return {};
  OwnedFd file(::openat(saves.fd(), std::string(kSetAsideMark).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.is_open()) return fail(os_error_text(errno));
  auto written = write_all(file.fd(), record_to_json(note).dump());
  if (written && !file.close()) written = fail(os_error_text(errno));
  if (!written) remove_note(saves);
  return written;
}

constexpr std::uint64_t kLargestNote = 64u << 10;

// The note left in saves, when it reads as one and names a world and one of
// its aside names, each a plain name in that folder.
std::optional<SetAsideNote> read_note(const fs::path& saves) {
  auto bytes = read_regular_file(saves / kSetAsideMark, kLargestNote, FinalLink::refuse);
  if (!bytes) return std::nullopt;
  auto parsed = parse_strict(*bytes);
  if (!parsed) return std::nullopt;
  auto note = read_record<SetAsideNote>(*parsed);
  if (!note || !check_file_name(note->world) || !check_file_name(note->aside))
    return std::nullopt;
  auto aside = read_aside_name(note->aside);
  if (!aside || aside->world != note->world) return std::nullopt;
  return std::move(*note);
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// What a killed restore's note asks of the start: the old world (a folder or
// the player's link) back under its name while that is free; once the new
// world has the name, the old one goes as the restore would have let it go,
// where its "restore" backup holds it, under the restore's own name first.
// The note goes in any case. A world that never moved is not touched.
void settle_note(const fs::path& saves, const OwnedFd& saves_fd) {
  if (auto note = read_note(saves)) {
    const fs::path aside = saves / note->aside;
    const fs::path world = saves / note->world;
    if (exists_no_follow(aside)) {
      fs::path gone = world;
      gone += kRestoringSuffix;
      if (!exists_no_follow(world)) {
        (void)rename_no_replace(aside, world);
      } else if (note->backed_up && rename_no_replace(aside, gone)) {
        std::error_code ec;
        fs::remove_all(gone, ec);  // a link goes, never what it leads to
      }
    }
  }
  remove_note(saves_fd);
}

bool is_folder_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Where the old world went once the new one is in place, or nothing when
// there was none.
struct Swapped {
  std::optional<fs::path> old;
};

// Puts the unpacked folder at the world's path. On failure the world is
// still at its path, as it was, or, when even putting it back failed, under
// its aside name, which the next start gives back. backed_up: the world's
// "restore" backup holds it.
Result<Swapped> swap_in(const fs::path& unpacked, const fs::path& world, bool backed_up) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(world, ec))) {
    if (auto moved = rename_no_replace(unpacked, world); !moved) return std::unexpected(moved.error());
    return Swapped{};
  }
  auto exchanged = exchange_paths(unpacked, world);
  if (!exchanged) return fail(replace_world_error(exchanged.error().message));
  if (*exchanged == Exchanged::swapped) return Swapped{unpacked};
  // A file system without the exchange: the old world aside under a name
  // above every aside name there (what those hold, a world a killed restore
  // left perhaps, is not touched), the new one in, the old one back if that
  // fails. Noted beside the worlds before it moves, never inside it (it may
  // be a link to a folder elsewhere): a kill from then on leaves the note
  // for the start to act on.
  const fs::path saves = world.parent_path();
  const fs::path aside = aside_name(world, next_aside_number(world));
  const SetAsideNote note{world.filename().string(), aside.filename().string(), backed_up};
  OwnedFd saves_fd = open_saves(saves);
  auto noted = write_note(saves_fd, note);
  if (!noted && noted.error().message == os_error_text(EEXIST)) {
    // Left by a restore whose put-back failed: settled as the start would.
    settle_note(saves, saves_fd);
    noted = write_note(saves_fd, note);
  }
  if (!noted) return fail(replace_world_error(noted.error().message));
  if (auto moved = rename_no_replace(world, aside); !moved) {
    remove_note(saves_fd);
    return fail(replace_world_error(moved.error().message));
  }
  if (auto moved = rename_no_replace(unpacked, world); !moved) {
    if (rename_no_replace(aside, world)) remove_note(saves_fd);
    return std::unexpected(moved.error());
  }
  // Under the restore's own name before the note goes, and deleted there as
  // after an exchange: a kill from here on leaves nothing the start lists.
  const bool renamed = rename_no_replace(aside, unpacked).has_value();
  remove_note(saves_fd);
  return Swapped{renamed ? unpacked : aside};
}

}  // namespace

void sweep_unfinished_restores(const fs::path& saves) {
  // Never through a link: what lies outside is not ours to remove.
  if (!is_folder_no_follow(saves)) return;
  if (OwnedFd saves_fd = open_saves(saves); saves_fd.is_open()) settle_note(saves, saves_fd);
  auto names = list_names(saves);
  if (!names) return;
  // Per world, the folders a restore marked as set aside: number and name.
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> set_aside;
  for (const auto& name : *names) {
    fs::path folder = saves / name;
    std::error_code ec;
    const auto type = fs::symlink_status(folder, ec).type();
    // A link the restore took the world's name from goes, what it leads to stays.
    if (type == fs::file_type::symlink && is_restore_folder(name)) fs::remove(folder, ec);
    if (type != fs::file_type::directory) continue;
    if (is_restore_folder(name)) {
      fs::remove_all(folder, ec);
    } else if (auto aside = read_aside_name(name); aside && marked_set_aside(folder)) {
      set_aside[aside->world].emplace_back(aside->n, name);
    }
  }
  for (auto& [world, folders] : set_aside) {
    // The highest number was the last under the world's name: a restore
    // killed between its two moves, so it goes back where that name is free.
    // Every other one, and this one where the name is taken again, stays as
    // a world of its own, no longer marked.
    std::ranges::sort(folders, std::greater{});
    fs::path last = saves / folders.front().second;
    if (rename_no_replace(last, saves / world)) last = saves / world;
    unmark_set_aside(last);
    for (std::size_t i = 1; i < folders.size(); ++i) unmark_set_aside(saves / folders[i].second);
  }
}

std::string replace_world_error(std::string_view system_text) {
  return "Couldn't replace the world (is it open somewhere?): " + std::string(system_text);
}

Result<> restore_backup(std::string_view instance, std::string_view world, std::string_view file) {
  auto busy = mc::mark_busy(instance, "Restoring " + std::string(world));
  if (!busy) return std::unexpected(busy.error());
  if (mc::is_running(instance)) return fail(std::string(kRunning));
  auto folder = backups_dir(instance, world);
  if (!folder) return std::unexpected(folder.error());
  auto name = check_file_name(file);
  if (!name) return std::unexpected(name.error());
  auto archive_path = *folder / *name;
  if (!open_regular_file(archive_path)) return fail(std::string(kBackupGone));
  auto zip = open_zip_entries(archive_path, {.too_many = "The archive holds too many entries."});
  if (!zip) return std::unexpected(zip.error());
  // Before the "restore" backup: a refused archive writes nothing at all.
  if (auto weighed = weigh(*zip); !weighed) return weighed;

  auto target = world_dir(instance, world);
  if (!target) return std::unexpected(target.error());
  // From the "restore" backup to the swap: a backup reading the world
  // meanwhile would be cut short by the swap, and a second restore would
  // unpack into this one's folder.
  auto held = hold_world(instance, world, WorldJob::restore);
  if (!held) return std::unexpected(held.error());
  bool backed_up = has_level(*target);
  if (backed_up) {
    auto before = zip_held_world(instance, world, "restore");
    if (!before) return std::unexpected(before.error());
  }

  fs::path unpacked = *target;
  unpacked += kRestoringSuffix;
  std::error_code ec;
  fs::remove_all(unpacked, ec);
  fs::create_directories(unpacked, ec);
  if (ec) return fail(os_error_text(ec));
  // A half-filled folder left behind would be listed, and backed up, as a world.
  auto done = unpack(*zip, unpacked);
  Result<Swapped> swapped =
      done ? swap_in(unpacked, *target, backed_up) : std::unexpected(done.error());
  if (!swapped) {
    fs::remove_all(unpacked, ec);
    return std::unexpected(swapped.error());
  }
  // The world is now as that backup holds it: not due for an automatic
  // backup until it is played again.
  if (auto stamp = level_stamp(*target)) record_level_stamp(*folder, *name, *stamp);
  if (swapped->old) {
    // A folder without "level.dat" had no backup made of it: it goes to the Trash.
    if (backed_up)
      fs::remove_all(*swapped->old, ec);
    else
      (void)platform::move_to_recycle_bin(*swapped->old);
  }
  return {};
}

}  // namespace cv::worlds
