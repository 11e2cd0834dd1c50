/*
 * Looks for an update, downloads its installer into a private temporary folder, verifies it and
 * starts it. finish_updater comes first: it checks the addresses and parses the key, and the
 * Updater it returns serves both the check and the download. download_update returns a path only
 * for a verified file, which the caller then owns. install_update verifies that file again, since
 * it may have lain on disk for a while. remove_stale_installers clears the folders that ended
 * processes left behind.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "base/os_error.hpp"
#include "base/state_files.hpp"
#include "net/http.hpp"
#include "platform/spawn.hpp"
#include "update/url.hpp"

namespace cv::update {
namespace {

// Separate from the shared client, so nothing the rest of the backend does
// to its connections touches the update path (and the other way round).
net::Client& updater_client() {
  static net::Client client(net::ClientOptions{.https_only = true});
  return client;
}

bool success(int status) { return status >= 200 && status <= 299; }

// The signature is only parsed here, as there is no file to hold it against yet. A malformed one
// thus fails before a large download starts.
Result<std::optional<UpdateRecord>> check_one(const Updater& updater, const std::string& address) {
  auto response = updater_client().send(net::Request{.url = address});
  if (!response) return fail(response.error().text);
  if (!success(response->head.status))
    return fail("the update site answered " + net::status_text(response->head.status));
  auto offer = read_manifest(response->body, updater.running_version);
  if (offer && *offer) {
    if (auto signature = read_signature((*offer)->signature); !signature)
      return fail("the update manifest's signature is unusable (" + signature.error().message + ")");
  }
  return offer;
}

std::unexpected<Failure> not_written(const std::string& why) {
  return fail("the installer could not be written (" + why + ")");
}

constexpr std::string_view kFolderPrefix = "corvane-update-";
constexpr char kInstallerName[] = "corvane-launcher-installer";

std::filesystem::path temporary_folder() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

// The process id in a folder name of create_installer_file; 0 for an older
// build's "corvane-update-XXXXXX", which says none; nothing for another name.
std::optional<long> folder_writer(std::string_view name) {
  // After the prefix, "4711-AbC123" has 11 characters: the dash must stand at index 11 - 6 - 1 =
  // 4, and the 4 characters before it are the process id. The least length of 8 leaves room for
  // one digit.
  if (!name.starts_with(kFolderPrefix)) return std::nullopt;
  name.remove_prefix(kFolderPrefix.size());
  constexpr std::size_t kRandom = 6;  // mkdtemp's XXXXXX
  if (name.size() == kRandom) return 0;
  if (name.size() < kRandom + 2 || name[name.size() - kRandom - 1] != '-') return std::nullopt;
  std::string_view pid = name.substr(0, name.size() - kRandom - 1);
  // At most 9 digits, and digits only, so std::stol can neither overflow, even where long has 32
  // bits, nor throw.
  if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stol(std::string(pid));
}

// A fresh 0700 folder of our own with one 0700 file, so no other user can
// swap the file between writing and starting it. The folder is named
// "corvane-update-<process id>-XXXXXX", so a later start knows whether its
// writer still runs.
struct InstallerFile {
  int fd = -1;
  std::filesystem::path path;
};

Result<InstallerFile> create_installer_file() {
  std::error_code ec;
  // mkdtemp writes the real name over the X characters, so it needs this string's own buffer, and
  // folder holds the created path afterwards.
  std::string folder = (temporary_folder() / (std::string(kFolderPrefix) +
                                              std::to_string(::getpid()) + "-XXXXXX"))
                           .string();
  if (::mkdtemp(folder.data()) == nullptr) return not_written(os_error_text(errno));
  auto path = std::filesystem::path(folder) / kInstallerName;
  // O_EXCL refuses a file or link already at that name. O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile; Linux won't execute a file that is still open for writing
  // somewhere.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) {
    // The text is taken before remove_all, whose own system calls may change errno.
    auto why = os_error_text(errno);
    std::filesystem::remove_all(folder, ec);
    return not_written(why);
  }
  return InstallerFile{fd, path};
}

// The body goes straight to the file: an installer never sits in memory.
Result<> receive_installer(const std::string& url, int fd, const PieceCounter& on_piece) {
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  int bad_status = 0;
  bool too_large = false;
  Result<> wrote;
  auto on_head = [&](const net::ResponseHead& head) {
    if (!success(head.status)) {
      bad_status = head.status;
      return false;
    }
    total = head.content_length;
    // Refuses an announced size before any of the body is written. Without an announced size, the
    // count in on_body is the only limit.
    too_large = total && *total > kInstallerLimit;
    return !too_large;
  };
  auto on_body = [&](std::string_view piece) {
    // Written as a subtraction because received never passes the limit, so it can't wrap. With a
    // limit of 100 and 90 received, a piece of 10 is written and one of 11 refused.
    if (piece.size() > kInstallerLimit - received) {
      too_large = true;
      return false;
    }
    wrote = write_all(fd, piece);
    if (!wrote) return false;
    received += piece.size();
    if (on_piece) on_piece(piece.size(), total);
    return true;
  };
  auto sent = updater_client().stream(net::Request{.url = url}, on_head, on_body);
  // The callbacks' reasons are looked at before sent, so that a transfer they stopped is reported
  // by its cause and not as a general network failure.
  if (bad_status != 0)
    return fail("`Download request failed with status: " + net::status_text(bad_status) + "`");
  if (too_large) return fail("the installer is larger than " + net::size_text(kInstallerLimit));
  if (!wrote) return not_written(wrote.error().message);
  if (!sent) return fail(sent.error().text);
  return {};
}

Result<> unreadable(int error) {
  return fail("the installer could not be read (" + os_error_text(error) + ")");
}

// Checked through a read-only mapping: the file's pages, not a copy in memory.
Result<> verify_installer(const std::filesystem::path& path, const Signature& signature,
                          const PublicKey& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return unreadable(error);
  }
  auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of 0, so an empty file is verified as empty data instead.
  if (size == 0) {
    ::close(fd);
    return verify_signature(Bytes{}, signature, key);
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which may overwrite errno. The mapping stays valid once the descriptor is
  // closed.
  int error = errno;
  ::close(fd);
  if (map == MAP_FAILED) return unreadable(error);
  auto verified = verify_signature(Bytes(static_cast<const std::uint8_t*>(map), size), signature, key);
  ::munmap(map, size);
  return verified;
}

Result<> verify_installer(const std::filesystem::path& path, const UpdateRecord& update,
                          const PublicKey& key) {
  auto signature = read_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  return verify_installer(path, *signature, key);
}

}  // namespace

// One address that is malformed or not allowed fails the whole set, even if the others would do.
Result<Updater> finish_updater(UpdaterSettings settings) {
  if (settings.manifest_addresses.empty()) return fail("no update manifest address is configured");
  for (const auto& address : settings.manifest_addresses) {
    auto url = parse_absolute_url(address);
    if (!url) return std::unexpected(url.error());
    if (url->scheme != "https" && !settings.allow_insecure) return fail(std::string(kInsecureEndpoint));
  }
  auto key = read_public_key(settings.public_key);
  if (!key) return std::unexpected(key.error());
  return Updater{std::move(settings.manifest_addresses), *key, std::move(settings.running_version)};
}

// Addresses are tried in order, and the first one that answers properly ends the search, even when
// its answer is that there is no update. Only a failure moves on to the next; when all fail, the
// last failure is returned.
Result<std::optional<UpdateRecord>> check_for_update(const Updater& updater) {
  Result<std::optional<UpdateRecord>> last = fail("no update manifest address is configured");
  for (const auto& address : updater.manifest_addresses) {
    last = check_one(updater, address);
    if (last) return last;
  }
  return last;
}

Result<std::filesystem::path> download_update(const Updater& updater, const UpdateRecord& update,
                                              const PieceCounter& on_piece) {
  auto file = create_installer_file();
  if (!file) return std::unexpected(file.error());
  auto received = receive_installer(update.url, file->fd, on_piece);
  // close runs whatever happened before, and it can report a write error that appeared late. An
  // earlier failure is kept, being the first cause. Closing also has to come before the file is
  // ever started.
  if (::close(file->fd) != 0 && received) received = not_written(os_error_text(errno));
  if (received) received = verify_installer(file->path, update, updater.key);
  // Covers a failed transfer, close or verification alike: the file and its folder go, and the
  // caller gets no path to clean up.
  if (!received) {
    discard_installer(file->path);
    return std::unexpected(received.error());
  }
  return file->path;
}

// Returns only on failure, and the installer file is then still there for the caller to discard.
// On success the process ends here, so the file stays on disk for the installer running from it.
Result<> install_update(const PublicKey& key, const UpdateRecord& update,
                        const std::filesystem::path& installer) {
  if (auto verified = verify_installer(installer, update, key); !verified)
    return std::unexpected(verified.error());
  auto started =
      platform::spawn_detached(installer.string(), {}, {.new_session = true, .reap = false});
  if (!started) return fail("the installer could not be started (" + started.error().message + ")");
  // The installer replaces this program; end at once without running static
  // destructors while worker threads may still be busy.
  std::cout.flush();
  // _exit writes out no buffers, so output still held by the streams would be lost without these
  // flushes.
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(0);
}

// Errors are ignored, so a file or folder that is already gone does no harm. The file has to go
// first, or its folder wouldn't be empty.
void discard_installer(const std::filesystem::path& installer) {
  std::error_code ec;
  std::filesystem::remove(installer, ec);
  // Only an empty folder goes: nothing else is ever removed by mistake.
  if (installer.has_parent_path()) std::filesystem::remove(installer.parent_path(), ec);
}

// Finds what a killed process left, and also the installer that install_update leaves in place
// when it ends the process.
void remove_stale_installers() {
  namespace fs = std::filesystem;
  const fs::path base = temporary_folder();
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    auto writer = folder_writer(it->path().filename().native());
    // A folder whose writer still runs is left alone, as another launcher may be downloading into
    // it or holding it for an install.
    if (!writer || !process_gone(*writer)) continue;
    // Only a folder of ours (no link) goes, and only its installer with it.
    struct stat info {};
    // The temporary folder can be shared with other users, so a matching name alone doesn't show
    // that the folder is ours.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    discard_installer(it->path() / kInstallerName);
  }
}

}  // namespace cv::update
