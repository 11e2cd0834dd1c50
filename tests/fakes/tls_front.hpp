#pragma once
// A TLS front for a plain loopback fake that must see the order of request
// headers, which the fake's HTTP library keeps only by name. It ends TLS with
// a certificate of the test CA, adds "X-Header-Order" (the header names as
// sent, lower case, joined by ",") and "Connection: close" to each request's
// head, and relays the bytes to the fake behind it: one request per
// connection. Each connection has its own thread; all stop in the destructor.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv::test {

inline constexpr const char* kHeaderOrderHeader = "X-Header-Order";

class TlsFront {
 public:
  TlsFront(const std::vector<std::string>& hosts, std::uint16_t backend_port);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept_loop();
  void relay(int client);

  struct Context;
  std::unique_ptr<Context> context_;
  std::uint16_t backend_port_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
};

// The head with the order header and "Connection: close" put in, any
// Connection header the client sent taken out. head ends with "\r\n\r\n".
std::string mark_header_order(const std::string& head);

}  // namespace cv::test
