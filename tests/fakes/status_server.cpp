/*
 * Serves scripted replies over plain loopback sockets. The constructor binds a port and starts an
 * accepting thread, which gives each connection a thread running serve(): read two packets, record
 * the first, wait while held, send the reply, then act as after_ says. One mutex guards the flags,
 * open descriptors, records and ping count, and one condition variable wakes both held replies and
 * trickling connections. The destructor unblocks each kind of wait before it joins the threads.
 */
#include "fakes/status_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace cv::test {
namespace {

// Loops because recv may return fewer bytes than asked. An error, a closed peer or a shutdown by
// the destructor gives false.
bool read_exact(int fd, std::string& into, std::size_t size) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, into.data() + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::uint32_t> read_varint(int fd) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    std::string byte;
    if (!read_exact(fd, byte, 1)) return std::nullopt;
    auto b = static_cast<std::uint8_t>(byte[0]);
    // Seven bits per byte, lowest group first, with the high bit meaning more follow: FF 05 is 127
    // + 5 * 128 = 767. A fifth byte that still has the high bit set is refused.
    value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// Moves at past the bytes it read. If the text ends early, it returns the bits gathered so far and
// reports no failure.
std::uint32_t take_varint(const std::string& bytes, std::size_t& at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5 && at < bytes.size(); ++i) {
    auto b = static_cast<std::uint8_t>(bytes[at++]);
    value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) break;
  }
  return value;
}

std::optional<std::string> read_packet(int fd) {
  auto length = read_varint(fd);
  std::string body;
  // The limit of 65536 is tested before read_exact, which allocates the full length up front.
  if (!length || *length > (1u << 16) || !read_exact(fd, body, *length)) return std::nullopt;
  return body;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a vanished client a failed send instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

StatusServer::StatusServer(std::string reply, AfterReply after, bool held,
                           std::chrono::milliseconds trickle_interval)
    : reply_(std::move(reply)), after_(after), trickle_interval_(trickle_interval), held_(held) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one and getsockname reads it back. Listening
  // starts before the constructor returns, so a client can connect at once.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("status server: cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard guard(lock_);
      // Checked under the lock the destructor sets stopping_ with: a connection is either listed
      // in time to be shut down there, or closed here.
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      open_fds_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

StatusServer::~StatusServer() {
  {
    // Shutting the sockets down ends blocked reads and sends, while the flags, with the notify
    // below, end the condition waits.
    std::lock_guard guard(lock_);
    stopping_ = true;
    held_ = false;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  released_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // Joined before the connection threads, because the acceptor may still add to connections_ until
  // it ends.
  acceptor_.join();
  ::close(listener_);
  for (auto& connection : connections_) connection.join();
}

std::vector<StatusServer::Handshake> StatusServer::handshakes() {
  std::lock_guard guard(lock_);
  return handshakes_;
}

int StatusServer::pings_answered() {
  std::lock_guard guard(lock_);
  return pings_;
}

void StatusServer::release() {
  {
    std::lock_guard guard(lock_);
    held_ = false;
  }
  released_.notify_all();
}

void StatusServer::serve(int fd) {
  auto handshake = read_packet(fd);
  auto request = handshake ? read_packet(fd) : std::nullopt;
  if (handshake && request) {
    Handshake seen;
    std::size_t at = 1;  // after the packet id
    // The signed cast keeps a protocol of -1, sent as FF FF FF FF 0F, negative.
    seen.protocol = static_cast<std::int32_t>(take_varint(*handshake, at));
    std::uint32_t host_length = take_varint(*handshake, at);
    seen.host = handshake->substr(at, host_length);
    at += host_length;
    // The port is two bytes, high byte first: 63 DD is 25565.
    if (at + 2 <= handshake->size())
      seen.port = static_cast<std::uint16_t>((static_cast<std::uint8_t>((*handshake)[at]) << 8) |
                                             static_cast<std::uint8_t>((*handshake)[at + 1]));
    at += 2;
    seen.next_state = take_varint(*handshake, at);
    {
      std::unique_lock guard(lock_);
      // Recorded before the wait, so a test can see the handshake while the reply is still held.
      // The wait gives up the lock, which lets release() in.
      handshakes_.push_back(seen);
      released_.wait(guard, [this] { return !held_; });
    }
    send_all(fd, reply_);
    if (after_ == AfterReply::answer_ping) {
      std::string ping;
      // A ping is 10 bytes: length, id and an 8-byte number. It goes back unchanged, and it is
      // counted first, so a client that has its answer finds it in the count.
      if (read_exact(fd, ping, 10)) {
        {
          std::lock_guard guard(lock_);
          ++pings_;
        }
        send_all(fd, ping);
      }
    }
    if (after_ == AfterReply::trickle) {
      std::unique_lock guard(lock_);
      // A timeout means one more byte; true means the server is stopping. The lock is dropped
      // around the send so that other connections and the destructor are not held up.
      while (!released_.wait_for(guard, trickle_interval_, [this] { return stopping_; })) {
        guard.unlock();
        bool sent = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1;
        guard.lock();
        if (!sent) break;
      }
    }
    if (after_ == AfterReply::keep_silent) {
      char sink[64];
      // Discards input until the client leaves or the destructor shuts the socket down.
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
    }
  }
  // Closing and unlisting happen under one lock, so the destructor cannot shut down a descriptor
  // number the system has already given to something else.
  std::lock_guard guard(lock_);
  ::close(fd);
  std::erase(open_fds_, fd);
}

std::string StatusServer::varint(std::uint32_t value) {
  std::string out;
  // Runs at least once, so 0 becomes one zero byte; 300 becomes AC 02.
  do {
    std::uint8_t b = value & 0x7F;
    value >>= 7;
    if (value != 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (value != 0);
  return out;
}

std::string StatusServer::status_packet(const std::string& json) {
  // The inner length counts the JSON, the outer one also the id and the inner length: "{}" gives
  // 04 00 02 7B 7D.
  std::string body = std::string(1, '\0') + varint(static_cast<std::uint32_t>(json.size())) + json;
  return varint(static_cast<std::uint32_t>(body.size())) + body;
}

std::string StatusServer::right_answer() {
  return status_packet(
      R"({"version":{"name":"Paper 1.21","protocol":767},)"
      R"("players":{"max":100,"online":7,"sample":[]},)"
      R"("description":{"text":"\u00a76A \u00a7lfine\n","extra":[{"text":"  server"}]},)"
      R"("favicon":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE)"
      R"(QVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="})");
}

}  // namespace cv::test
