#include "worlds/backups.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include "base/paths.hpp"
#include "base/replaceable.hpp"
#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "worlds/world_zip.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {
namespace {

namespace fs = std::filesystem;

std::uint64_t system_seconds() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Replaceable<BackupClock>& clock_slot() {
  static Replaceable<BackupClock> slot{system_seconds};
  return slot;
}

std::string backup_name(std::uint64_t seconds, std::string_view kind) {
  return std::to_string(seconds) + "-" + std::string(kind) + ".zip";
}

bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

struct Claim {
  std::uint64_t seconds = 0;
  int fd = -1;
};

// The first second from `seconds` on whose name is free and whose ".part"
// this call creates: two backups started together never share a file.
Result<Claim> claim_name(const fs::path& folder, std::uint64_t seconds, std::string_view kind) {
  for (;; ++seconds) {
    auto name = backup_name(seconds, kind);
    if (exists_no_follow(folder / name)) continue;
    int fd = ::open((folder / (name + ".part")).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) return Claim{seconds, fd};
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
}

// Moves the finished ".part" to its name, or to a later second when a file
// of that name appeared meanwhile; answers the second taken.
Result<std::uint64_t> take_name(const fs::path& folder, std::uint64_t seconds,
                                std::string_view kind) {
  auto part = folder / (backup_name(seconds, kind) + ".part");
  for (std::uint64_t at = seconds;; ++at) {
    auto target = folder / backup_name(at, kind);
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return at;
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
}

// One or more digits, optionally after a single "+", that fit in 64 bits.
std::optional<std::uint64_t> parse_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

BackupClock set_backup_clock(BackupClock clock) {
  if (!clock) clock = system_seconds;
  return clock_slot().replace(std::move(clock));
}

Result<fs::path> backups_dir(std::string_view instance, std::string_view world) {
  auto folder = instance_dir(instance);
  if (!folder) return std::unexpected(folder.error());
  auto name = check_file_name(world);
  if (!name) return std::unexpected(name.error());
  return *folder / "backups" / *name;
}

Result<BackupEntry> zip_world(std::string_view instance, std::string_view world,
                              std::string_view kind) {
  auto source = world_dir(instance, world);
  if (!source) return std::unexpected(source.error());
  if (!has_level(*source)) return fail(std::string(kWorldGone));
  auto folder = backups_dir(instance, world);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(os_error_text(ec));

  auto claim = claim_name(*folder, clock_slot()(), kind);
  if (!claim) return std::unexpected(claim.error());
  auto part = *folder / (backup_name(claim->seconds, kind) + ".part");
  auto written = write_world_zip(claim->fd, *source);
  if (written && ::close(std::exchange(claim->fd, -1)) != 0)
    written = fail(os_error_text(errno));
  if (claim->fd >= 0) ::close(claim->fd);
  if (!written) {
    ::unlink(part.c_str());
    return fail("Couldn't back up " + std::string(world) + ": " + written.error().message);
  }
  auto taken = take_name(*folder, claim->seconds, kind);
  if (!taken) return std::unexpected(taken.error());

  BackupEntry entry{backup_name(*taken, kind), *taken, 0, std::string(kind)};
  struct stat info {};
  if (::stat((*folder / entry.file).c_str(), &info) == 0)
    entry.size = static_cast<std::uint64_t>(info.st_size);
  return entry;
}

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
  if (!names) return backups;
  for (const auto& raw : *names) {
    struct stat info {};
    std::uint64_t size = ::stat((*folder / raw).c_str(), &info) == 0
                             ? static_cast<std::uint64_t>(info.st_size)
                             : 0;
    if (auto entry = parse_backup_name(utf8_lossy(raw), size)) backups.push_back(std::move(*entry));
  }
  std::stable_sort(backups.begin(), backups.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.created > b.created; });
  return backups;
}

ordered_json backup_entry_to_json(const BackupEntry& entry) { return write_value(entry); }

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
    for (const auto& name : *names) {
      std::string_view view = name;
      if (!view.ends_with(kPart) ||
          !parse_backup_name(view.substr(0, view.size() - kPart.size()), 0))
        continue;
      fs::path part = backups / world / name;
      struct stat info {};
      if (::lstat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(part.c_str());
    }
  }
}

}  // namespace cv::worlds
