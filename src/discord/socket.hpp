#pragma once
// Finding and opening Discord's local socket: "discord-ipc-0" to "-9" in the
// runtime and temporary folders and their flatpak and snap subfolders. A
// socket whose peer runs as another user is refused, since anyone can create
// a socket in /tmp. Blocking connects; no locks.
#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "base/owned_fd.hpp"
#include "base/result.hpp"

namespace cv::discord {

// One connected socket, closed with the value.
using Socket = OwnedFd;

// $XDG_RUNTIME_DIR, $TMPDIR and /tmp (unset or empty ones left out, each once),
// each followed by its "app/com.discordapp.Discord" and "snap.discord" subfolders.
std::vector<std::filesystem::path> discord_socket_dirs();

// For n = 0 to 9, in each folder, the first "discord-ipc-{n}" that accepts a
// connection from a peer running as expected_uid. Failure: none did.
Result<Socket> connect_discord(const std::vector<std::filesystem::path>& dirs,
                               uid_t expected_uid);

}  // namespace cv::discord
