#include "worlds/restore.hpp"
#include "worlds/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <atomic>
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

// One restore under way, as the note beside the worlds holds it: the world's
// name, the name the old world may wait under, whether its "restore" backup
// holds it, a token of its own, and the identity (device and inode, taken
// without following a link) of the old world and of the folder unpacked into.
// The start acts on a folder only where its identity is the one noted, so a
// note a stranger wrote names nothing.
struct NotedRestore {
  std::string world;
  std::string aside;
  bool backed_up = false;
  std::string token;
  std::uint64_t world_device = 0;
  std::uint64_t world_inode = 0;
  std::uint64_t unpacked_device = 0;
  std::uint64_t unpacked_inode = 0;
};

// Every restore under way in one saves folder.
struct SetAsideNote {
  std::vector<NotedRestore> restores;
};

}  // namespace cv::worlds

CV_RECORD(cv::worlds::NotedRestore, world, aside, backed_up, token, world_device, world_inode,
          unpacked_device, unpacked_inode)
CV_RECORD(cv::worlds::SetAsideNote, restores)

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
// not): the old world waits under a name nothing held.
std::uint64_t next_aside_number(const fs::path& world) {
  std::uint64_t highest = 0;
  auto names = list_names(world.parent_path());
  for (const auto& name : names.value_or(std::vector<std::string>{})) {
    auto aside = read_aside_name(name);
    if (aside && aside->world == world.filename().string()) highest = std::max(highest, aside->n);
  }
  return highest + 1;
}

// A folder's identity, taken without following a link; 0 for none.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};
FolderId id_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
// Only a folder that was there when noted can be the one noted.
bool is_noted(const fs::path& path, FolderId noted) {
  return noted.inode != 0 && id_of(path) == noted;
}

// Each restore's own: by it a restore takes its line, and only its line, out
// of the note the worlds of one saves folder share.
std::string new_token() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char token[33];
  std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return token;
}

// The saves folder itself, never through a link: the note is made and
// removed only there. Not open where "saves" is a link.
OwnedFd open_saves(const fs::path& saves) {
  return OwnedFd(::open(saves.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Restores of several worlds of one saves folder share its note: one change
// of it at a time in this process.
std::mutex& note_lock() {
  static std::mutex lock;
  return lock;
}

constexpr std::uint64_t kLargestNote = 1u << 20;

// The restores the note in saves holds, each naming a world and one of its
// aside names, each a plain name in that folder. A note of an older build
// (it noted no identity) holds none.
std::vector<NotedRestore> read_note(const OwnedFd& saves) {
  std::vector<NotedRestore> noted;
  if (!saves.is_open()) return noted;
  OwnedFd file(::openat(saves.fd(), std::string(kSetAsideMark).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.is_open() || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kLargestNote)
    return noted;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  if (::read(file.fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return noted;
  auto parsed = parse_strict(bytes);
  if (!parsed) return noted;
  auto note = read_record<SetAsideNote>(*parsed);
  if (!note) return noted;
  for (auto& restore : note->restores) {
    if (!check_file_name(restore.world) || !check_file_name(restore.aside)) continue;
    auto aside = read_aside_name(restore.aside);
    if (aside && aside->world == restore.world) noted.push_back(std::move(restore));
  }
  return noted;
}

// Whether a regular file (never anything else, which stays as it is) holds
// the note's name, and whether the name is free.
enum class NoteName { free, regular, other };
NoteName note_name(const OwnedFd& saves) {
  struct stat st {};
  if (::fstatat(saves.fd(), std::string(kSetAsideMark).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? NoteName::free : NoteName::other;
  return S_ISREG(st.st_mode) ? NoteName::regular : NoteName::other;
}

// The note as these restores, written whole beside its name and flushed,
// then put in its place and the folder flushed, before any world moves; none
// left removes it. Only a regular file at the name is replaced.
Result<> write_note(const OwnedFd& saves, const std::vector<NotedRestore>& restores) {
  const std::string name(kSetAsideMark);
  const NoteName held = note_name(saves);
  if (held == NoteName::other) return fail("Not a regular file");
  if (restores.empty()) {
    if (held == NoteName::regular && ::unlinkat(saves.fd(), name.c_str(), 0) != 0)
      return fail(os_error_text(errno));
    return {};
  }
  // A state file's temporary name: the start removes it once its writer is gone.
  static std::atomic<std::uint64_t> count{0};
  const std::string temporary =
      name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++count);
  OwnedFd file(::openat(saves.fd(), temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.is_open()) return fail(os_error_text(errno));
  auto written = write_all(file.fd(), record_to_json(SetAsideNote{restores}).dump());
  if (written && ::fsync(file.fd()) != 0) written = fail(os_error_text(errno));
  if (written && !file.close()) written = fail(os_error_text(errno));
  if (written && ::renameat(saves.fd(), temporary.c_str(), saves.fd(), name.c_str()) != 0)
    written = fail(os_error_text(errno));
  if (!written) {
    ::unlinkat(saves.fd(), temporary.c_str(), 0);
    return written;
  }
  (void)::fsync(saves.fd());
  return {};
}

// This restore's line added to the note. False where it goes unnoted: "saves"
// is a link (the start sweeps no such folder), or something other than a
// regular file holds the note's name.
Result<bool> note_restore(const fs::path& saves, const NotedRestore& restore) {
  OwnedFd saves_fd = open_saves(saves);
  if (!saves_fd.is_open()) return false;
  std::lock_guard hold(note_lock());
  if (note_name(saves_fd) == NoteName::other) return false;
  auto restores = read_note(saves_fd);
  restores.push_back(restore);
  auto written = write_note(saves_fd, restores);
  if (!written) return std::unexpected(written.error());
  return true;
}

// This restore's line taken out of the note, the others kept.
void unnote_restore(const fs::path& saves, std::string_view token) {
  OwnedFd saves_fd = open_saves(saves);
  if (!saves_fd.is_open()) return;
  std::lock_guard hold(note_lock());
  auto restores = read_note(saves_fd);
  std::erase_if(restores, [&](const NotedRestore& r) { return r.token == token; });
  (void)write_note(saves_fd, restores);
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// An old world the start no longer keeps goes to the Trash; where the Trash
// takes nothing, it is deleted only when its "restore" backup holds it.
void give_up(const fs::path& old, bool backed_up) {
  if (platform::move_to_recycle_bin(old) || !backed_up) return;
  std::error_code ec;
  fs::remove_all(old, ec);  // a link goes, never what it leads to
}

// What a killed restore asks of the start, acting only on folders whose
// identity is the one noted: a move by link then unlink cut short (the old
// world, a link, under two names) loses its second name; the unpacked folder
// that never moved in goes; the old world comes back under its name where
// that is free, or, where the new world has it, goes to the Trash.
void settle(const fs::path& saves, const NotedRestore& restore) {
  const FolderId old{restore.world_device, restore.world_inode};
  const FolderId made{restore.unpacked_device, restore.unpacked_inode};
  const fs::path world = saves / restore.world;
  const fs::path aside = saves / restore.aside;
  fs::path unpacked = world;
  unpacked += kRestoringSuffix;
  if (is_noted(aside, old) && (is_noted(world, old) || is_noted(unpacked, old)))
    ::unlink(aside.c_str());
  std::error_code ec;
  if (is_noted(unpacked, made)) fs::remove_all(unpacked, ec);
  const bool new_one_in = is_noted(world, made);
  for (const fs::path& left : {aside, unpacked}) {
    if (!is_noted(left, old)) continue;
    if (!exists_no_follow(world))
      (void)rename_no_replace(left, world);
    else if (new_one_in)
      give_up(left, restore.backed_up);
  }
}

bool is_folder_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// The restore's own new folder to unpack into. An empty one left by a kill
// before it was noted goes (nothing is lost); anything else under that name
// is not the restore's to delete.
Result<> make_unpack_folder(const fs::path& unpacked) {
  std::error_code ec;
  fs::create_directories(unpacked.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  if (::mkdir(unpacked.c_str(), 0755) == 0) return {};
  if (errno != EEXIST) return fail(os_error_text(errno));
  if (::rmdir(unpacked.c_str()) == 0 && ::mkdir(unpacked.c_str(), 0755) == 0) return {};
  return fail("Couldn't restore the world: \"" + unpacked.filename().string() +
              "\" in the saves folder is in the way. Move it somewhere else and try again.");
}

// Where the old world went once the new one is in place, or nothing when
// there was none.
struct Swapped {
  std::optional<fs::path> old;
};

// Puts the unpacked folder at the world's path. On failure the world is
// still at its path, as it was, or, when even putting it back failed, under
// aside, which the next start gives back.
Result<Swapped> swap_in(const fs::path& unpacked, const fs::path& world, const fs::path& aside) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(world, ec))) {
    if (auto moved = rename_no_replace(unpacked, world); !moved) return std::unexpected(moved.error());
    return Swapped{};
  }
  auto exchanged = exchange_paths(unpacked, world);
  if (!exchanged) return fail(replace_world_error(exchanged.error().message));
  if (*exchanged == Exchanged::swapped) return Swapped{unpacked};
  // A file system without the exchange: the old world aside (under a name
  // above every aside name there, so what those hold is not touched), the
  // new one in, the old one back if that fails.
  if (auto moved = rename_no_replace(world, aside); !moved)
    return fail(replace_world_error(moved.error().message));
  if (auto moved = rename_no_replace(unpacked, world); !moved) {
    (void)rename_no_replace(aside, world);
    return std::unexpected(moved.error());
  }
  // Under the restore's own name, which no list shows, while it is deleted.
  const bool renamed = rename_no_replace(aside, unpacked).has_value();
  return Swapped{renamed ? unpacked : aside};
}

}  // namespace

void sweep_unfinished_restores(const fs::path& saves) {
  // Never through a link: what lies outside is not ours to remove.
  if (!is_folder_no_follow(saves)) return;
  OwnedFd saves_fd = open_saves(saves);
  if (!saves_fd.is_open()) return;
  std::lock_guard hold(note_lock());
  for (const auto& restore : read_note(saves_fd)) settle(saves, restore);
  (void)write_note(saves_fd, {});
  remove_leftover_temporaries(saves);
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
  if (auto made = make_unpack_folder(unpacked); !made) return made;
  // Noted before a byte is unpacked and kept until the old world is gone: a
  // kill at any step leaves the start a note naming, by identity, every
  // folder it may act on.
  const fs::path saves = target->parent_path();
  const fs::path aside = aside_name(*target, next_aside_number(*target));
  const FolderId old = id_of(*target), made = id_of(unpacked);
  const NotedRestore noted{target->filename().string(), aside.filename().string(), backed_up,
                           new_token(), old.device, old.inode, made.device, made.inode};
  std::error_code ec;
  if (auto written = note_restore(saves, noted); !written) {
    fs::remove(unpacked, ec);
    return fail(replace_world_error(written.error().message));
  }
  // A half-filled folder left behind would be listed, and backed up, as a world.
  auto done = unpack(*zip, unpacked);
  Result<Swapped> swapped =
      done ? swap_in(unpacked, *target, aside) : std::unexpected(done.error());
  if (!swapped) {
    fs::remove_all(unpacked, ec);
    // Where even the put-back failed, the line stays for the start to give it back.
    if (!is_noted(aside, old)) unnote_restore(saves, noted.token);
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
  unnote_restore(saves, noted.token);
  return {};
}

}  // namespace cv::worlds
