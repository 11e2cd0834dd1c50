/*
 * Runs each HTTP connection on its own thread and gives handlers the header values as the client
 * sent them. The task queue starts a thread per accepted socket, and process_and_close_socket
 * loops there over the requests of that one connection. For each request it waits for bytes,
 * restarts the recording, and lets httplib parse through RecordingStream, which copies the head as
 * it is read. Once httplib has the head, a callback replaces its parsed headers with ones rebuilt
 * from that copy. The stream's buffer outlives a single request, so bytes of the next one may
 * already be waiting in it.
 */
#include "http_connection.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/runtime.hpp"

namespace cv::test {

namespace {

// One thread per connection, started when it comes; shutdown joins them all.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { threads_.start(std::move(fn)); }
  void shutdown() override { threads_.join(); }

 private:
  ThreadGroup threads_;
};

// Whole milliseconds, the rest cut off: 5 s and 300000 us give 5300, and 999 us alone gives 0.
int milliseconds(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

bool ready(socket_t sock, short events, int timeout_ms) {
  pollfd fd{sock, events, 0};
  int got;
  // A signal restarts the poll with the full timeout, so the wait can last longer than timeout_ms.
  do got = ::poll(&fd, 1, timeout_ms);
  while (got < 0 && errno == EINTR);
  // A hang-up or error counts as ready: the recv or send that follows then reports it at once.
  return got > 0 && (fd.revents & (events | POLLHUP | POLLERR)) != 0;
}

void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// A connection's socket as httplib reads and writes it, keeping the bytes of
// each request's head as they came.
class RecordingStream final : public httplib::Stream {
 public:
  RecordingStream(socket_t sock, int read_ms, int write_ms)
      : sock_(sock), read_ms_(read_ms), write_ms_(write_ms) {}

  bool is_readable() const override { return ready(sock_, POLLIN, read_ms_); }

  // Writable and not closed by the peer: a quiet event stream learns here
  // that its reader went away.
  bool is_writable() const override {
    if (!ready(sock_, POLLOUT, write_ms_)) return false;
    // Pending input is either more request bytes or the end of the stream. The peek below tells
    // them apart without taking a byte from the next read: only the end gives 0.
    if (!ready(sock_, POLLIN, 0)) return true;
    char byte;
    return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ == end_) {
      if (!is_readable()) return -1;
      ssize_t got;
      do got = ::recv(sock_, buffer_, sizeof buffer_, 0);
      while (got < 0 && errno == EINTR);
      // The buffer stays empty here, so a later read asks the socket again.
      if (got <= 0) return got;
      at_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    std::size_t n = std::min(size, end_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    // Only bytes handed to httplib are recorded, so a following request still in the buffer stays
    // out of this head. The whole head is searched because its blank line may be split between two
    // reads.
    if (recording_) {
      head_.append(ptr, n);
      if (head_.find("\r\n\r\n") != std::string::npos) recording_ = false;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the process.
    // Fewer bytes than asked may go out; the count is returned.
    do sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_of(address, ip, port);
  }

  socket_t socket() const override { return sock_; }

  void begin_request() {
    head_.clear();
    recording_ = true;
  }
  bool has_buffered() const { return at_ < end_; }
  const std::string& head() const { return head_; }

 private:
  socket_t sock_;
  int read_ms_, write_ms_;
  char buffer_[4096];
  std::size_t at_ = 0, end_ = 0;
  bool recording_ = false;
  std::string head_;
};

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

httplib::Headers headers_as_sent(std::string_view head) {
  httplib::Headers headers;
  auto end = head.find("\r\n\r\n");
  // Keeps the last header's own line end. For "GET / HTTP/1.1\r\nA: x\r\n\r\n" the cut leaves 22
  // bytes; the line starts at 16, its end is found at 20, and 20 + 2 < 22 fails, which ends the
  // loop.
  if (end != std::string_view::npos) head = head.substr(0, end + 2);
  auto at = head.find("\r\n");  // past the request line
  while (at != std::string_view::npos && at + 2 < head.size()) {
    auto start = at + 2;
    at = head.find("\r\n", start);
    auto line = head.substr(start, (at == std::string_view::npos ? head.size() : at) - start);
    auto colon = line.find(':');
    // Skipping is enough, since at has already moved to the end of this line.
    if (colon == std::string_view::npos || colon == 0) continue;
    headers.emplace(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

HostHttpServer::HostHttpServer() {
  new_task_queue = [] { return new ThreadPerConnection; };
  set_tcp_nodelay(true);
}

// Waits for the next request of a kept-alive connection, giving up when the
// server stops or the connection stays quiet too long.
bool HostHttpServer::wait_for_request(socket_t sock) const {
  // Waits in slices of 100 ms so that a stopped server is noticed soon: a 5 s timeout makes 50
  // turns.
  for (int waited = 0; waited < keep_alive_timeout_sec_ * 1000; waited += 100) {
    if (svr_sock_ == INVALID_SOCKET) return false;
    if (ready(sock, POLLIN, 100)) return true;
  }
  return false;
}

bool HostHttpServer::process_and_close_socket(socket_t sock) {
  RecordingStream stream(sock, milliseconds(read_timeout_sec_, read_timeout_usec_),
                         milliseconds(write_timeout_sec_, write_timeout_usec_));
  for (auto left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // Buffered bytes have left the socket, so poll would not report them and the wait could time
    // out with a request in hand.
    if (!stream.has_buffered() && !wait_for_request(sock)) break;
    stream.begin_request();
    bool closed = false;
    // The last request allowed on the connection is passed as the closing one.
    bool ok = process_request(stream, left == 1, closed, [&stream](httplib::Request& req) {
      req.headers = headers_as_sent(stream.head());
    });
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace cv::test
