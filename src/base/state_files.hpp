#pragma once
// State files: every file the launcher keeps is written whole through
// write_file_atomically, so neither a reader nor a power loss ever finds half
// a file; small JSON state files read as absent when missing, unreadable or
// malformed.
//
// Blocking. The writers take no lock; a read-modify-write of one file holds
// that file's lock (lock_state_file) for the whole change. rename_no_replace's
// check-then-rename road holds one process-wide lock for those two calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>

#include "base/json_records.hpp"
#include "base/owned_fd.hpp"

namespace cv::inline base {

// owner_only: the file (its temporary file included) is created 0600, for
// files that hold a token or key.
enum class FileAccess { normal, owner_only };

// Whether a write makes the folders its file goes in. must_exist: for a file
// that belongs to a folder made by someone else (an instance's), which a
// write after that folder went must not bring back.
enum class ParentFolders { made, must_exist };

// Writes bytes to a temporary file of its own beside path (the parent folders
// made first, unless they must exist), flushes it to the disk, renames it
// over path and flushes the folder. A failure leaves path as it was and
// removes the temporary file. Failure: the file system's description
// (os_error_text; "No such file or directory (os error 2)" for a folder that
// must exist and does not).
Result<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               FileAccess access = FileAccess::normal,
                               ParentFolders parents = ParentFolders::made);

// Moves a file that exists but no longer reads out of the way of a new one,
// to the first free name of "NAME.unreadable", "NAME.unreadable.2", ...;
// RENAME_NOREPLACE never puts it over an earlier one. Failure: the file
// system's description.
Result<> move_aside_unreadable(const std::filesystem::path& path);

// The pretty form of value through write_file_atomically.
Result<> write_json_file(const std::filesystem::path& path, const ordered_json& value,
                         FileAccess access = FileAccess::normal,
                         ParentFolders parents = ParentFolders::made);

// More than this is no state file of ours: it is not read into memory.
inline constexpr std::uint64_t kLargestStateFile = 64u << 20;

// The whole file's bytes (links followed; a FIFO never waits); nothing when
// missing, unreadable, not a regular file or larger than limit.
std::optional<std::string> read_state_bytes(const std::filesystem::path& path,
                                            std::uint64_t limit = kLargestStateFile);

// The whole file parsed strictly; nothing when read_state_bytes answers
// nothing or it is malformed.
std::optional<json> read_json_file(const std::filesystem::path& path);

// The file as a record: nothing also when a known field has the wrong type.
template <class T>
std::optional<T> read_json_file_as(const std::filesystem::path& path) {
  auto value = read_json_file(path);
  if (!value) return std::nullopt;
  auto record = read_value<T>(*value);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The flush to the disk (fsync by default); replaceable for tests. Answers the
// previous one.
using FileSync = std::function<int(int fd)>;
FileSync set_file_sync(FileSync sync);

// The data folder's lock file.
inline constexpr std::string_view kDataFolderLock = "launcher.lock";

// Holds "launcher.lock" in the data folder (flock) until the process ends,
// so a second launcher on the same folder cannot lose the first one's writes.
// Failure: "Another Corvane Launcher is already using the data folder. Close
// it before starting a new one." A folder that takes no lock is used unlocked.
Result<> lock_data_folder();

// Renames in place of a plain rename, which would silently replace a file
// already under the new name: that one is kept and the rename fails.
// renameat2(RENAME_NOREPLACE) where the file system takes the flag; where it
// answers EINVAL (FUSE such as ntfs-3g and bindfs, NFS, CIFS, eCryptfs) a file
// is linked to the new name and unlinked from the old (link refuses a taken
// name, so that stays atomic), and a folder, or a file where links are
// refused too, is moved by a check that the name is free, then a plain
// rename: only the lock the caller holds keeps another writer of ours off the
// name between the two (and, within this process, a lock of its own). Where
// both names are already one file, as a kill between the link and the unlink
// leaves them, the old name is unlinked and the move has succeeded, on every
// file system (never for one name reached two ways). Failure: the system's
// text ("File exists (os error 17)" for a taken name).
Result<> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether exchange_paths swapped the two.
enum class Exchanged { swapped, unsupported };

// Swaps what a and b name in one step (renameat2 RENAME_EXCHANGE); both must
// exist. Where the file system has no such step (EINVAL or ENOSYS, the same
// file systems as above) nothing is touched and the answer is
// Exchanged::unsupported: the caller then takes its own road of two moves
// (the old one to a name it chose by rename_no_replace, then the new one in),
// since only it knows what the old one is for. Failure: the system's text.
Result<Exchanged> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// The system calls the moves above are made of, replaceable so tests can play
// a file system that refuses the flags or links. Each answers 0 or the errno
// value. Answers the previous ones.
struct MoveCalls {
  std::function<int(const char* from, const char* to, unsigned flags)> rename2;  // renameat2
  std::function<int(const char* from, const char* to)> link;
};
MoveCalls set_move_calls(MoveCalls calls);

// The n-th name to try for a new file (n from 1), for claim_new_file and
// move_to_free_name.
using NameAt = std::function<std::filesystem::path(std::uint64_t n)>;

// Writes all of bytes to fd, however many writes it takes. Failure: the
// system's text.
Result<> write_all(int fd, std::string_view bytes);

// A file this call made, open for writing.
struct NewFile {
  std::filesystem::path path;
  OwnedFd fd;
};

// Makes a new empty file under the first of name_at(1), name_at(2), ... that
// nothing holds (O_EXCL: never into a file that is there, nor through a link),
// so that two writers never share one. A name_at that gives the name it just
// tried is taken at its word: it has no other (one fixed name gets one try).
// Failure: the system's text ("File exists (os error 17)" for a taken name
// with none after it).
Result<NewFile> claim_new_file(const NameAt& name_at, FileAccess access = FileAccess::normal);

// Moves from to the first of name_at(1), name_at(2), ... that nothing holds,
// by rename_no_replace (its fallbacks included); answers the name taken.
// Failure: the system's text.
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                const NameAt& name_at);

// write_file_atomically for a name anyone could have taken (in a game
// folder): the file goes in only where the name is free or a regular file
// holds it; a link, FIFO, folder or device there stays as it is, and no
// write goes through a link. The temporary file is claimed under
// temporary_at's names (claim_new_file), so the caller picks names its start
// sweep removes. Failure: "Not a regular file", or the system's text.
Result<> replace_regular_file(const std::filesystem::path& path, std::string_view bytes,
                              const NameAt& temporary_at);

// The process that left a file named after its id cannot be writing it now:
// none runs under that id, the id says none (0 or less), or it is this
// process, which has not begun to write yet when it sweeps at start.
bool process_gone(long pid);

// Removes from folder (not below it) the temporary files of
// write_file_atomically, and those of older builds, whose writing process is
// gone: a killed writer leaves them behind. Call before this process writes.
void remove_leftover_temporaries(const std::filesystem::path& folder);

// Whether name is one those temporary files take, whatever process wrote it.
bool is_state_temporary(std::string_view name);

// A process-wide lock per file path (by its absolute, normal form).
std::unique_lock<std::mutex> lock_state_file(const std::filesystem::path& path);

}  // namespace cv::base
