#pragma once
// A loopback TCP server that answers with whatever bytes a test gives, for
// answers no well-behaved server sends: no head at all, a stall after the
// head, a body shorter than its Content-Length, a long chain of redirects, a
// status line without a reason phrase, a length past 64 bits, a body without
// end, a trickle. Each connection runs on its own
// thread; stalled ones are released in the destructor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cv::test {

class RawServer {
 public:
  // What the answer function can do with one connection.
  class Connection {
   public:
    Connection(int fd, RawServer& server) : fd_(fd), server_(server) {}
    bool send(std::string_view bytes);  // false once the client has gone
    void stall();  // hold the connection open until the server stops
    bool wait(std::chrono::milliseconds interval);  // true: the server is stopping
    void close();  // end the connection now
    bool closed() const { return closed_; }

   private:
    int fd_;
    bool closed_ = false;
    RawServer& server_;
  };
  // Called per request with the request's head ("GET /path HTTP/1.1\r\n...");
  // returning without closing lets the client send another request.
  using Answer = std::function<void(Connection&, const std::string& head)>;

  explicit RawServer(Answer answer);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  int requests() const { return requests_; }
  int connections() const { return connections_seen_; }

  // Canned answers.
  static Answer close_at_once();
  static Answer stall_after_head(int status = 200);
  static Answer short_body(std::size_t declared, std::size_t sent);
  // /hop/<n> redirects to /hop/<n+1> until n reaches last, which answers "{}".
  static Answer redirect_chain(int last);
  // The status line as given, then a body with its length.
  static Answer status_line(std::string line, std::string body);
  // A 200 whose Content-Length header holds value as written, then body and the end.
  static Answer length_header(std::string value, std::string body);
  // A 200 without a length: total bytes of "x" ended by closing; sent counts
  // the bytes that left the server.
  static Answer unsized_body(std::uint64_t total,
                             std::shared_ptr<std::atomic<std::uint64_t>> sent = nullptr);
  // A 200 whose body comes one byte every interval, without end.
  static Answer trickle(std::chrono::milliseconds interval);
  // The request is read and never answered.
  static Answer silent();

 private:
  void serve(int fd);

  Answer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_seen_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::condition_variable stopped_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
};

}  // namespace cv::test
