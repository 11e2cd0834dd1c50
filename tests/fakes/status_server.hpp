#pragma once
// A game server's status side on 127.0.0.1: reads the handshake and the
// status request, records the handshake, sends the bytes a test gives (once
// released, when made held), then answers the ping, closes, keeps silent
// until the client goes, or trickles one more byte every interval until it
// stops. Each connection runs on its own thread; all end in the destructor.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv::test {

class StatusServer {
 public:
  struct Handshake {
    std::int64_t protocol = 0;
    std::string host;
    std::uint16_t port = 0;
    std::int64_t next_state = 0;
  };
  enum class AfterReply { answer_ping, close, keep_silent, trickle };

  StatusServer(std::string reply, AfterReply after = AfterReply::answer_ping, bool held = false,
               std::chrono::milliseconds trickle_interval = std::chrono::milliseconds(100));
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<Handshake> handshakes();
  int pings_answered();
  // Lets a held server send its reply.
  void release();

  // Bytes as the protocol writes them.
  static std::string varint(std::uint32_t value);
  // A whole status packet: length, id 0, the JSON's length, the JSON.
  static std::string status_packet(const std::string& json);
  // A status answer with players, a description, a version and a favicon.
  static std::string right_answer();

 private:
  void serve(int fd);

  std::string reply_;
  AfterReply after_;
  std::chrono::milliseconds trickle_interval_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  bool stopping_ = false;
  bool held_ = false;
  std::condition_variable released_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
  std::vector<Handshake> handshakes_;
  int pings_ = 0;
};

}  // namespace cv::test
