/*
 * Plays the server end of a framed protocol on a Unix socket. One thread accepts a connection,
 * reads its frames in turn, asks the responder for each reply and records the frame, then goes
 * back to accept the next. Tests read the records and counts under mutex_ and sleep on changed_,
 * which is notified after each change. Blocking reads also poll stop_, so the destructor can end
 * the thread at any of them.
 */
#include "fakes/discord_ipc.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "discord/writer.hpp"

namespace cv::test {
namespace {

// Least significant byte first, whatever the machine's own order: 02 01 00 00 gives 258. The casts
// come before the shifts so that a high top byte does not land in a signed int's sign bit.
std::uint32_t get_u32(const unsigned char* in) {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
         std::uint32_t(in[3]) << 24;
}

// False when the stop event fired or the peer closed before size bytes came.
bool read_exactly(int fd, int stop, char* buffer, std::size_t size) {
  // A stream may deliver a frame in pieces, so this loops until all of it is in. A size of 0
  // returns true without polling, which lets an empty payload through.
  std::size_t got = 0;
  while (got < size) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return false;
    if (fds[1].revents) return false;
    ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FakeDiscord::FakeDiscord(std::filesystem::path socket, Responder responder)
    : path_(std::move(socket)), responder_(std::move(responder)) {
  std::filesystem::create_directories(path_.parent_path());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, hence >=: with Linux's 108-byte field, 107
  // characters is the longest that fits.
  if (path_.native().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::strcpy(address.sun_path, path_.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0)
    throw std::runtime_error("fake Discord could not listen: " + std::string(std::strerror(errno)));
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  // Started after both descriptors are set, as serve polls them at once.
  thread_ = std::thread([this] { serve(); });
  previous_app_id_ = discord::set_discord_app_id(kAppId);
}

FakeDiscord::~FakeDiscord() {
  // The eventfd is never read, so once written it stays readable and stops whichever poll the
  // thread reaches next.
  std::uint64_t one = 1;
  (void)::write(stop_, &one, sizeof one);
  // The thread must be gone before the descriptors it polls are closed.
  thread_.join();
  ::close(listener_);
  ::close(stop_);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  discord::set_discord_app_id(previous_app_id_);
}

void FakeDiscord::serve() {
  for (int index = 0;; ++index) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    changed_.notify_all();
    serve_connection(fd, index);
    ::close(fd);
    {
      // Counted after the close, so a test that sees the new count knows this end is already shut.
      std::lock_guard lock(mutex_);
      ++closed_;
    }
    changed_.notify_all();
  }
}

void FakeDiscord::serve_connection(int fd, int index) {
  for (;;) {
    unsigned char header[8];
    if (!read_exactly(fd, stop_, reinterpret_cast<char*>(header), sizeof header)) return;
    // The 8-byte header is the opcode, then the payload length.
    IpcRecord record{index, get_u32(header), std::string(get_u32(header + 4), '\0')};
    if (!read_exactly(fd, stop_, record.payload.data(), record.payload.size())) return;
    // Called without mutex_, so a responder may use frames(), which does not hold the current
    // frame yet. The frame is recorded before the reply goes out, so a client that has its answer
    // will find it listed.
    auto answer = responder_(record);
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(record);
    }
    changed_.notify_all();
    if (!answer) return;
    // MSG_NOSIGNAL turns a write to a closed peer into an error; a SIGPIPE would by default kill
    // the test process.
    if (::send(fd, answer->data(), answer->size(), MSG_NOSIGNAL) != ssize_t(answer->size())) return;
  }
}

std::vector<IpcRecord> FakeDiscord::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

int FakeDiscord::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

int FakeDiscord::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The predicate runs with mutex_ held, so it must read the fields directly: calling frames() or
// closed() from it would deadlock.
template <class Pred>
bool FakeDiscord::wait(Pred pred) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), pred);
}

bool FakeDiscord::wait_for_frames(std::size_t count) const {
  return wait([&] { return frames_.size() >= count; });
}

bool FakeDiscord::wait_until(
    const std::function<bool(const std::vector<IpcRecord>&)>& done) const {
  return wait([&] { return done(frames_); });
}

bool FakeDiscord::wait_for_closed(int count) const {
  return wait([&] { return closed_ >= count; });
}

// Opcode 1 with the payload "{}" gives 01 00 00 00 02 00 00 00 and then the two characters.
std::string FakeDiscord::frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  auto put = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift));
  };
  put(opcode);
  put(static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

std::optional<std::string> FakeDiscord::standard_reply(const IpcRecord& record) {
  if (record.opcode == 0)
    return frame(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})");
  // A payload that is not JSON still gets a reply, just without the nonce that ties it to its
  // request.
  auto request = nlohmann::json::parse(record.payload, nullptr, false);
  nlohmann::json reply = {{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"data", nullptr}};
  if (request.is_object() && request.contains("nonce")) reply["nonce"] = request["nonce"];
  return frame(1, reply.dump());
}

}  // namespace cv::test
