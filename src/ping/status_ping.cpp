#include "ping/status_ping.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "base/os_error.hpp"
#include "base/owned_fd.hpp"
#include "ping/varint.hpp"
#include "platform/resolver.hpp"
#include "play/server_address.hpp"

namespace cv::ping {
namespace {

constexpr std::string_view kNoAddress = "No address";
constexpr std::string_view kNotFound = "Can't find that server";
constexpr std::string_view kOffline = "Offline";
constexpr std::string_view kNoAnswer = "No answer";
constexpr std::size_t kPongBytes = 10;

bool is_address_literal(const std::string& host) {
  in6_addr any{};
  return ::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

// Only a name given without a port has its SRV record asked for.
void follow_service_record(play::ServerAddress& server) {
  if (server.port_given || is_address_literal(server.host)) return;
  auto record = platform::resolver().service_record("_minecraft._tcp." + server.host);
  if (!record) return;
  std::string target = record->target;
  while (target.ends_with('.')) target.pop_back();
  // A target of "." alone means the service is not offered there.
  if (target.empty()) return;
  server.host = std::move(target);
  server.port = record->port;
}

int milliseconds(std::chrono::milliseconds wait) { return static_cast<int>(wait.count()); }

// Every wait of one exchange: each bounded by its own time-out and all by the
// deadline, so a server that trickles its answer a byte at a time (each byte
// inside the read time-out) cannot hold the ping for longer than the deadline.
class Waits {
 public:
  explicit Waits(const PingTimeouts& timeouts)
      : timeouts_(timeouts), deadline_(std::chrono::steady_clock::now() + timeouts.deadline) {}

  // Until the socket is ready for events, within wait and the deadline.
  bool until_ready(int fd, short events, std::chrono::milliseconds wait) const {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd wanted{fd, events, 0};
      int ready = ::poll(&wanted, 1, milliseconds(std::min(wait, left)));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0;
    }
  }
  const PingTimeouts& timeouts() const { return timeouts_; }

 private:
  PingTimeouts timeouts_;
  std::chrono::steady_clock::time_point deadline_;
};

// Connects without waiting, then waits up to the time-out for the outcome.
bool connect_within(int fd, const platform::SocketAddress& address, const Waits& waits) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
    return true;
  if (errno != EINPROGRESS) return false;
  if (!waits.until_ready(fd, POLLOUT, waits.timeouts().connect)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// The errno of a failed write, or none.
std::optional<int> write_all(int fd, std::string_view bytes, const Waits& waits) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waits.until_ready(fd, POLLOUT, waits.timeouts().write)) return ETIMEDOUT;
      continue;
    }
    if (n <= 0) return n < 0 ? errno : EPIPE;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// False on a time-out, the deadline, an error or the connection's end.
bool read_exact(int fd, char* into, std::size_t size, const Waits& waits) {
  while (size > 0) {
    ssize_t n = ::recv(fd, into, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waits.until_ready(fd, POLLIN, waits.timeouts().read)) return false;
      continue;
    }
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

// The reply's body, read after its length was checked against the cap.
Result<std::string> read_reply(int fd, const Waits& waits) {
  auto length = read_varint([&]() -> std::optional<std::uint8_t> {
    char byte;
    if (!read_exact(fd, &byte, 1, waits)) return std::nullopt;
    return static_cast<std::uint8_t>(byte);
  });
  if (!length) return fail(std::string(kNoAnswer));
  auto size = static_cast<std::int32_t>(*length);
  if (size < 1 || size > kLargestReply) return fail(std::string(kStrangeAnswer));
  std::string body(static_cast<std::size_t>(size), '\0');
  if (!read_exact(fd, body.data(), body.size(), waits)) return fail(std::string(kNoAnswer));
  return body;
}

}  // namespace

Result<PingResult> status_ping(std::string_view address, const PingTimeouts& timeouts) {
  play::ServerAddress server = play::parse_server_address(address);
  if (server.host.empty()) return fail(std::string(kNoAddress));
  follow_service_record(server);

  auto target = platform::resolver().first_address(server.host, server.port);
  if (!target) return fail(std::string(kNotFound));
  // The socket stays non-blocking: every wait is a poll within the deadline.
  const Waits waits(timeouts);
  OwnedFd connection(::socket(target->family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection.is_open() || !connect_within(connection.fd(), *target, waits))
    return fail(std::string(kOffline));

  auto started = std::chrono::steady_clock::now();
  if (auto error = write_all(connection.fd(), status_request(server.host, server.port), waits))
    return fail(os_error_text(*error));
  auto body = read_reply(connection.fd(), waits);
  if (!body) return std::unexpected(body.error());
  auto status = read_status_json(*body);
  if (!status) return std::unexpected(status.error());
  std::uint64_t ms = elapsed_ms(started);

  // A server that never answers the ping keeps the status exchange's time.
  started = std::chrono::steady_clock::now();
  if (!write_all(connection.fd(), ping_packet(), waits)) {
    char pong[kPongBytes];
    if (read_exact(connection.fd(), pong, sizeof pong, waits)) ms = elapsed_ms(started);
  }
  return ping_result(*status, ms);
}

}  // namespace cv::ping
