/*
 * Works out the folders in which Discord's socket may lie, then tries numbered names in them until
 * one connects. discord_socket_dirs turns the environment into candidate folders, and
 * connect_discord walks them, leaving the system calls to connect_one. There an unopened Socket
 * means "try the next one", whatever the reason was. No state is kept between calls, and a failed
 * attempt closes its descriptor when its Socket goes out of scope.
 */
#include "discord/socket.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cv::discord {
namespace {

// A Discord that stops answering must not hold the connection lock, and with
// it every later update, for ever.
constexpr int kExchangeTimeoutSeconds = 5;

Socket connect_one(const std::filesystem::path& path, uid_t expected_uid) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // Linux gives sun_path 108 bytes, the closing zero included: a path of 107 bytes fits, one of
  // 108 is turned away. The copy below relies on this, as it takes size + 1 bytes.
  if (text.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return {};
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel fills in these credentials, so the peer has no say in the uid compared here.
  if (::getsockopt(socket.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      size != sizeof peer || peer.uid != expected_uid)
    return {};
  // The limits belong to the socket, so they also hold for the reads and writes made later through
  // the returned value.
  timeval timeout{kExchangeTimeoutSeconds, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return socket;
}

}  // namespace

std::vector<std::filesystem::path> discord_socket_dirs() {
  std::vector<std::filesystem::path> bases;
  // With XDG_RUNTIME_DIR=/run/user/1000 and TMPDIR=/tmp/, the bases are /run/user/1000 and /tmp.
  // The fixed "/tmp" then adds nothing, because the slash was cut before comparing, and six
  // folders result. A lone "/" is kept.
  auto add = [&](const char* value) {
    if (!value || !*value) return;
    std::string text(value);
    while (text.size() > 1 && text.back() == '/') text.pop_back();  // "/tmp/" is "/tmp"
    std::filesystem::path base(text);
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  };
  add(std::getenv("XDG_RUNTIME_DIR"));
  add(std::getenv("TMPDIR"));
  add("/tmp");
  std::vector<std::filesystem::path> dirs;
  for (const auto& base : bases) {
    dirs.push_back(base);
    dirs.push_back(base / "app" / "com.discordapp.Discord");
    dirs.push_back(base / "snap.discord");
  }
  return dirs;
}

Result<Socket> connect_discord(const std::vector<std::filesystem::path>& dirs,
                               uid_t expected_uid) {
  // The number is the outer loop: "discord-ipc-0" is tried in every folder before "discord-ipc-1"
  // is tried in the first.
  for (int n = 0; n < 10; ++n) {
    for (const auto& dir : dirs) {
      auto socket = connect_one(dir / ("discord-ipc-" + std::to_string(n)), expected_uid);
      if (socket.is_open()) return socket;
    }
  }
  return fail("Discord isn't running");
}

}  // namespace cv::discord
