#pragma once
// A stand-in for Discord's desktop client: listens on a Unix socket, records
// every frame it receives byte for byte and answers each one through a
// responder (READY to a handshake, an acknowledgement to a command, unless
// the test says otherwise). Connections are served one after another on one
// thread, as the launcher keeps at most one open. While it listens, the
// launcher's Discord application id is kAppId (the default build has none).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cv::test {

struct IpcRecord {
  int connection = 0;  // 0 for the first accepted connection
  std::uint32_t opcode = 0;
  std::string payload;  // the payload bytes as received
};

class FakeDiscord {
 public:
  // The bytes to send back, or nothing to close the connection at once.
  using Responder = std::function<std::optional<std::string>(const IpcRecord&)>;

  static constexpr const char* kAppId = "1234567890123456789";

  explicit FakeDiscord(std::filesystem::path socket, Responder responder = standard_reply);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  std::vector<IpcRecord> frames() const;
  int connections() const;
  // Connections that ended, by the client or by the responder.
  int closed() const;
  // Wait up to 10 seconds; false when the count was not reached.
  bool wait_for_frames(std::size_t count) const;
  bool wait_for_closed(int count) const;
  bool wait_until(const std::function<bool(const std::vector<IpcRecord>&)>& done) const;

  static std::string frame(std::uint32_t opcode, std::string_view payload);
  // READY to opcode 0, {"cmd":"SET_ACTIVITY","evt":null,"nonce":...} to the rest.
  static std::optional<std::string> standard_reply(const IpcRecord& record);

 private:
  void serve();
  void serve_connection(int fd, int index);
  template <class Pred>
  bool wait(Pred pred) const;

  std::filesystem::path path_;
  Responder responder_;
  std::string previous_app_id_;
  int listener_ = -1;
  int stop_ = -1;  // eventfd that wakes the serving thread
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<IpcRecord> frames_;
  int connections_ = 0;
  int closed_ = 0;
  std::thread thread_;
};

}  // namespace cv::test
