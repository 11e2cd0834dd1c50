#pragma once
// The launcher's updater: reads the update manifest, downloads the installer
// into a private file and verifies its minisign signature, and starts a
// verified installer before ending the process. It has its own HTTP client
// (same test routing as the shared one). check and download block on the
// network; install blocks on reading the file. No locks of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/result.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

namespace cv::update {

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdaterSettings {
  std::vector<std::string> manifest_addresses;  // tried in order
  std::string public_key;                       // base64 of the minisign public-key file
  std::string running_version;
  bool allow_insecure = false;  // never set by the launcher itself
};

// A finished updater: addresses checked, key read.
struct Updater {
  std::vector<std::string> manifest_addresses;
  PublicKey key;
  std::string running_version;
};

// Failures: the URL parser's description of a broken address,
// kInsecureEndpoint, or a description of the unreadable key.
Result<Updater> finish_updater(UpdaterSettings settings);

// Fetches and reads the manifest; none when nothing newer is offered. An
// offer whose signature is malformed is refused here, before any download.
Result<std::optional<UpdateRecord>> check_for_update(const Updater& updater);

// Far above any launcher installer; a server sending without end stops here
// instead of filling the disk.
inline constexpr std::uint64_t kInstallerLimit = 1024ull * 1024 * 1024;

// Called after every received piece with its length and the announced size.
using PieceCounter = std::function<void(std::size_t piece, std::optional<std::uint64_t> total)>;

// Streams the installer into a file of its own in a fresh 0700 folder under
// the temporary folder, then verifies its signature over the whole file.
// Answers the file; on failure nothing is left behind. A bad status is
// "`Download request failed with status: 404 Not Found`".
Result<std::filesystem::path> download_update(const Updater& updater, const UpdateRecord& update,
                                              const PieceCounter& on_piece);

// Verifies the signature of the downloaded file again, starts it detached and
// ends the process with exit code 0. Returns only on failure.
Result<> install_update(const PublicKey& key, const UpdateRecord& update,
                        const std::filesystem::path& installer);

// Removes a file download_update wrote, and its folder.
void discard_installer(const std::filesystem::path& installer);

// Removes the installers download_update wrote in processes that have ended
// (and in older builds, whose folders name no process), each with its
// folder. Call at start, before any update is downloaded.
void remove_stale_installers();

}  // namespace cv::update
