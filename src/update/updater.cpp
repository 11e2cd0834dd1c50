#include "update/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "main/os_error.hpp"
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

Result<std::optional<UpdateRecord>> check_one(const Updater& updater, const std::string& address) {
  auto response = updater_client().send(net::Request{.url = address});
  if (!response) return fail(response.error().text);
  if (!success(response->head.status))
    return fail("the update site answered " + net::status_text(response->head.status));
  return read_manifest(response->body, updater.running_version);
}

Result<> write_all(int fd, Bytes data) {
  while (!data.empty()) {
    auto wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(os_error_text(errno));
    data = data.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

// A fresh 0700 folder of our own, so no other user can swap the file
// between writing and starting it.
Result<std::filesystem::path> write_installer(Bytes installer) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string folder = (base / "corvane-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr)
    return fail("the installer could not be written (" + os_error_text(errno) + ")");
  auto path = std::filesystem::path(folder) / "corvane-launcher-installer";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return fail("the installer could not be written (" + os_error_text(errno) + ")");
  auto wrote = write_all(fd, installer);
  int closed = ::close(fd);
  if (!wrote || closed != 0) {
    auto why = wrote ? os_error_text(errno) : wrote.error().message;
    std::filesystem::remove_all(folder, ec);
    return fail("the installer could not be written (" + why + ")");
  }
  return path;
}

}  // namespace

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

Result<std::optional<UpdateRecord>> check_for_update(const Updater& updater) {
  Result<std::optional<UpdateRecord>> last = fail("no update manifest address is configured");
  for (const auto& address : updater.manifest_addresses) {
    last = check_one(updater, address);
    if (last) return last;
  }
  return last;
}

Result<std::vector<std::uint8_t>> download_update(const Updater& updater,
                                                  const UpdateRecord& update,
                                                  const PieceCounter& on_piece) {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> total;
  int bad_status = 0;
  auto on_head = [&](const net::ResponseHead& head) {
    if (!success(head.status)) {
      bad_status = head.status;
      return false;
    }
    total = head.content_length;
    if (total) bytes.reserve(static_cast<std::size_t>(*total));
    return true;
  };
  auto on_body = [&](std::string_view piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    if (on_piece) on_piece(piece.size(), total);
    return true;
  };
  auto sent = updater_client().stream(net::Request{.url = update.url}, on_head, on_body);
  if (bad_status != 0)
    return fail("`Download request failed with status: " + net::status_text(bad_status) + "`");
  if (!sent) return fail(sent.error().text);
  if (auto verified = verify_signature(bytes, update.signature, updater.key); !verified)
    return std::unexpected(verified.error());
  return bytes;
}

Result<> install_update(const PublicKey& key, const UpdateRecord& update, Bytes installer) {
  if (auto verified = verify_signature(installer, update.signature, key); !verified)
    return std::unexpected(verified.error());
  auto path = write_installer(installer);
  if (!path) return std::unexpected(path.error());
  auto started = platform::spawn_detached(path->string(), {}, {.new_session = true});
  if (!started) {
    std::error_code ec;
    std::filesystem::remove_all(path->parent_path(), ec);
    return fail("the installer could not be started (" + started.error().message + ")");
  }
  // The installer replaces this program; end at once without running static
  // destructors while worker threads may still be busy.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace cv::update
