#include "discord/writer.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "discord/frames.hpp"
#include "discord/socket.hpp"
#include "base/endpoints.hpp"
#include "base/replaceable.hpp"
#include "base/runtime.hpp"

namespace cv::discord {
namespace {

struct DiscordPipe {
  std::mutex mutex;
  Socket socket;  // open after a successful handshake
};

// Never destroyed: a writer thread may still hold it while the process exits.
DiscordPipe& discord_pipe() {
  static auto* pipe = new DiscordPipe;
  return *pipe;
}

Replaceable<std::string>& app_id() {
  static Replaceable<std::string> current(std::string(endpoints().discord_app_id));
  return current;
}

std::atomic<std::uint64_t> discord_nonce{0};
std::atomic<std::uint64_t> latest_ticket{0};

bool handshake(const Socket& socket, const std::string& id) {
  json hello = json::object();
  hello["client_id"] = id;
  hello["v"] = 1;
  if (!write_ipc_frame(socket.fd(), kOpHandshake, hello)) return false;
  auto reply = read_ipc_frame(socket.fd());
  if (!reply || reply->opcode != kOpFrame || !reply->payload.is_object()) return false;
  auto evt = reply->payload.find("evt");
  return evt != reply->payload.end() && evt->is_string() && *evt == "READY";
}

json update_payload(const json& activity) {
  json args = json::object();
  args["activity"] = activity;
  args["pid"] = static_cast<std::int64_t>(::getpid());
  json payload = json::object();
  payload["args"] = std::move(args);
  payload["cmd"] = "SET_ACTIVITY";
  payload["nonce"] = std::to_string(discord_nonce.fetch_add(1));
  return payload;
}

}  // namespace

std::string discord_app_id() { return app_id().get(); }

std::string set_discord_app_id(std::string id) { return app_id().replace(std::move(id)); }

std::uint64_t take_update_ticket() { return latest_ticket.fetch_add(1) + 1; }

void discord_ipc_update(std::uint64_t ticket, const json& activity) {
  auto& pipe = discord_pipe();
  std::lock_guard lock(pipe.mutex);
  // A later hand-over is waiting for this lock and carries the newer activity.
  if (ticket != latest_ticket.load()) return;
  // Discord refuses every handshake without an id: nothing is sent at all.
  const std::string id = discord_app_id();
  if (id.empty()) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!pipe.socket.is_open()) {
      auto socket = connect_discord(discord_socket_dirs(), ::getuid());
      if (!socket) return;
      if (!handshake(*socket, id)) return;  // closed with it
      pipe.socket = std::move(*socket);
    }
    bool sent = write_ipc_frame(pipe.socket.fd(), kOpFrame, update_payload(activity)) &&
                read_ipc_frame(pipe.socket.fd());
    if (sent) {
      // Nothing is shown any more, so the connection is not kept.
      if (activity.is_null()) pipe.socket = Socket();
      return;
    }
    // Discord may have restarted: the second attempt opens a fresh connection.
    pipe.socket = Socket();
  }
}

void send_discord_activity(json activity) {
  std::uint64_t ticket = take_update_ticket();
  start_thread([ticket, activity = std::move(activity)] { discord_ipc_update(ticket, activity); });
}

}  // namespace cv::discord
