#include "fakes/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace cv::test {

bool RawServer::Connection::send(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RawServer::Connection::stall() {
  std::unique_lock guard(server_.lock_);
  server_.stopped_.wait(guard, [&] { return server_.stopping_.load(); });
}

bool RawServer::Connection::wait(std::chrono::milliseconds interval) {
  std::unique_lock guard(server_.lock_);
  return server_.stopped_.wait_for(guard, interval, [&] { return server_.stopping_.load(); });
}

void RawServer::Connection::close() {
  ::shutdown(fd_, SHUT_RDWR);
  closed_ = true;
}

RawServer::RawServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("raw server: cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      ++connections_seen_;
      std::lock_guard guard(lock_);
      open_fds_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

RawServer::~RawServer() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::serve(int fd) {
  Connection connection(fd, *this);
  std::string buffer;
  char chunk[4096];
  while (!stopping_ && !connection.closed()) {
    auto end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    std::string head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    ++requests_;
    answer_(connection, head);
  }
  std::lock_guard guard(lock_);
  ::close(fd);
  std::erase(open_fds_, fd);
}

namespace {

std::string head_of(const std::string& status_line, std::size_t length) {
  return status_line + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string path_of(const std::string& head) {
  auto start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

}  // namespace

RawServer::Answer RawServer::close_at_once() {
  return [](Connection& c, const std::string&) { c.close(); };
}

RawServer::Answer RawServer::stall_after_head(int status) {
  return [status](Connection& c, const std::string&) {
    c.send(head_of("HTTP/1.1 " + std::to_string(status) + " Whatever", 100));
    c.stall();
    c.close();
  };
}

RawServer::Answer RawServer::short_body(std::size_t declared, std::size_t sent) {
  return [declared, sent](Connection& c, const std::string&) {
    c.send(head_of("HTTP/1.1 200 OK", declared) + std::string(sent, 'x'));
    c.close();
  };
}

RawServer::Answer RawServer::redirect_chain(int last) {
  return [last](Connection& c, const std::string& head) {
    std::string path = path_of(head);
    int n = path.starts_with("/hop/") ? std::stoi(path.substr(5)) : 0;
    if (n >= last) {
      c.send(head_of("HTTP/1.1 200 OK", 2) + "{}");
      return;
    }
    c.send("HTTP/1.1 302 Found\r\nLocation: /hop/" + std::to_string(n + 1) +
           "\r\nContent-Length: 0\r\n\r\n");
  };
}

RawServer::Answer RawServer::status_line(std::string line, std::string body) {
  return [line = std::move(line), body = std::move(body)](Connection& c, const std::string&) {
    c.send(head_of(line, body.size()) + body);
  };
}

RawServer::Answer RawServer::length_header(std::string value, std::string body) {
  return [value = std::move(value), body = std::move(body)](Connection& c, const std::string&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + value + "\r\n\r\n" + body);
    c.close();
  };
}

RawServer::Answer RawServer::unsized_body(std::uint64_t total,
                                          std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  return [total, sent](Connection& c, const std::string&) {
    const std::string piece(64 * 1024, 'x');
    if (c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) {
      for (std::uint64_t left = total; left > 0;) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        if (!c.send(std::string_view(piece).substr(0, n))) break;
        left -= n;
        if (sent) *sent += n;
      }
    }
    c.close();
  };
}

RawServer::Answer RawServer::trickle(std::chrono::milliseconds interval) {
  return [interval](Connection& c, const std::string&) {
    if (c.send(head_of("HTTP/1.1 200 OK", 1 << 20))) {
      while (c.send("x") && !c.wait(interval)) {
      }
    }
    c.close();
  };
}

RawServer::Answer RawServer::silent() {
  return [](Connection& c, const std::string&) {
    c.stall();
    c.close();
  };
}

}  // namespace cv::test
