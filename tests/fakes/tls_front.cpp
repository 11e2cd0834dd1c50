/*
 * Accepts TLS connections on a free loopback port, rewrites the head of the request on each and
 * copies the remaining bytes both ways to a plain TCP backend. The constructor loads the
 * certificate, listens and starts the accept thread, which starts one relay thread per client. A
 * relay gathers decrypted bytes until the head is whole, and only then connects to the backend.
 * Sockets in use are listed in open_fds_ under lock_, so the destructor can shut them down and
 * wake blocked relays before it joins them.
 */
#include "fakes/tls_front.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "fakes/test_ca.hpp"

namespace cv::test {

struct TlsFront::Context {
  SSL_CTX* ctx = nullptr;
  // SSL_CTX_free accepts null, so a Context is destroyed cleanly even when SSL_CTX_new failed.
  ~Context() { SSL_CTX_free(ctx); }
};

namespace {

// Folds ASCII letters only, so the locale plays no part and other bytes pass through unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // Without Nagle's delay, small relayed pieces go out at once instead of waiting for an
  // acknowledgement.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take fewer bytes than asked, hence the loop. MSG_NOSIGNAL makes a closed peer a
    // failed call instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ssl_write_all(SSL* ssl, const char* data, std::size_t size) {
  while (size > 0) {
    // SSL_write takes an int length, so one call gets at most 1 MiB; 3 MiB needs at least three
    // rounds.
    int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// For "Host: a", "Connection: keep-alive" and "Accept: b" the added line reads "X-Header-Order:
// host,connection,accept": the client's Connection line is dropped, but its name keeps its place
// in the list.
std::string mark_header_order(const std::string& head) {
  std::string names;
  std::string out;
  std::size_t at = 0;
  bool first_line = true;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    std::string line = head.substr(at, end - at);
    at = end + 2;
    if (first_line) {
      out += line + "\r\n";
      first_line = false;
      continue;
    }
    // In a line without a colon, find gives npos and the whole line counts as the name.
    std::string name = lower(line.substr(0, line.find(':')));
    if (!names.empty()) names += ",";
    names += name;
    if (name != "connection") out += line + "\r\n";
  }
  out += std::string(kHeaderOrderHeader) + ": " + names + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

TlsFront::TlsFront(const std::vector<std::string>& hosts, std::uint16_t backend_port)
    : context_(std::make_unique<Context>()), backend_port_(backend_port) {
  auto cert = make_server_cert(hosts);
  context_->ctx = SSL_CTX_new(TLS_server_method());
  if (!context_->ctx ||
      SSL_CTX_use_certificate_chain_file(context_->ctx, cert.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_->ctx, cert.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("TLS front: set-up failed");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // sin_port stays 0, so the kernel picks a free port; getsockname then writes the chosen one back
  // into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 512) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("TLS front: no free port");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsFront::~TlsFront() {
  // The flag is set before the shutdown, because the accept loop, woken by a failing accept4,
  // returns only if it sees the flag.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  {
    // The acceptor is joined by now, so no new client can be added. Sockets are shut down, not
    // closed, since their relays still use and close them. The lock ends with this block because
    // finish needs it while the joins below wait.
    std::lock_guard guard(lock_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& connection : connections_)
    if (connection.joinable()) connection.join();
}

void TlsFront::accept_loop() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard guard(lock_);
    // The socket is listed before its thread starts, so the relay's erase in finish cannot run
    // ahead of it.
    open_fds_.push_back(client);
    connections_.emplace_back([this, client] { relay(client); });
  }
}

void TlsFront::relay(int client) {
  SSL* ssl = SSL_new(context_->ctx);
  SSL_set_fd(ssl, client);
  int backend = -1;
  // The client is unlisted and closed under one lock, so the destructor cannot shut down a
  // descriptor number that was already reused. The backend is only closed here: once it is listed,
  // callers must erase it before they call finish.
  auto finish = [&] {
    if (backend >= 0) ::close(backend);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    std::lock_guard guard(lock_);
    std::erase(open_fds_, client);
    ::close(client);
  };
  if (SSL_accept(ssl) != 1) return finish();

  // The head, then whatever of the body came with it.
  std::string received;
  char buffer[1 << 16];
  std::size_t head_end = std::string::npos;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > (1 << 16)) return finish();
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return finish();
    received.append(buffer, static_cast<std::size_t>(n));
  }
  backend = connect_loopback(backend_port_);
  if (backend < 0) return finish();
  {
    std::lock_guard guard(lock_);
    open_fds_.push_back(backend);
  }
  std::string head = mark_header_order(received.substr(0, head_end + 4));
  // These bytes have already left the SSL object, so no later read would return them; they must go
  // out now. An empty rest makes write_all return true at once.
  std::string rest = received.substr(head_end + 4);
  if (!write_all(backend, head.data(), head.size()) ||
      !write_all(backend, rest.data(), rest.size())) {
    std::lock_guard guard(lock_);
    std::erase(open_fds_, backend);
    return finish();
  }

  // Both ways until the fake has answered and closed.
  for (;;) {
    // Bytes already decrypted inside the SSL object do not make the socket readable, so polling
    // while some are pending could wait forever.
    if (SSL_pending(ssl) == 0) {
      pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) break;
      // The backend is served first. When it closes after its answer, recv returns 0 and the loop
      // ends.
      if (fds[1].revents) {
        ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
        if (n <= 0 || !ssl_write_all(ssl, buffer, static_cast<std::size_t>(n))) break;
        continue;
      }
      if (!fds[0].revents) continue;
    }
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0 || !write_all(backend, buffer, static_cast<std::size_t>(n))) break;
  }
  {
    std::lock_guard guard(lock_);
    std::erase(open_fds_, backend);
  }
  finish();
}

}  // namespace cv::test
