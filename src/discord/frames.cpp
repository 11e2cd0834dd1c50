/*
 * Encodes and decodes length-prefixed JSON messages on a stream socket. Writing builds the whole
 * frame and then sends it piece by piece; reading takes the eight header bytes, checks the length
 * and takes exactly that many more, since a stream keeps no message boundaries. A failure part-way
 * leaves the stream inside a frame, so the next read could take payload bytes for a header.
 */
#include "discord/frames.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

namespace cv::discord {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
  // Lowest byte first whatever the host's own order: 258 goes out as 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// Takes unsigned bytes because a negative char would sign-extend and set the higher bits.
std::uint32_t get_u32(const unsigned char* in) {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
         std::uint32_t(in[3]) << 24;
}

Result<> read_exactly(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  // recv may hand over fewer bytes than asked for. A size of 0 skips the loop and succeeds.
  while (got < size) {
    ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return fail("Discord closed the connection");
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::string encode_frame(std::uint32_t opcode, const json& payload) {
  std::string body = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string frame;
  frame.reserve(8 + body.size());
  put_u32(frame, opcode);
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  frame += body;
  return frame;
}

Result<> write_ipc_frame(int fd, std::uint32_t opcode, const json& payload) {
  std::string frame = encode_frame(opcode, payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL: a Discord that went away must not raise SIGPIPE in the launcher.
    ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return fail("Discord accepted nothing");
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

Result<IpcFrame> read_ipc_frame(int fd) {
  unsigned char header[8];
  if (auto got = read_exactly(fd, reinterpret_cast<char*>(header), sizeof header); !got)
    return std::unexpected(got.error());
  std::uint32_t opcode = get_u32(header);
  std::uint32_t length = get_u32(header + 4);
  // Comes before the buffer is allocated, as the peer's length field could ask for almost 4 GiB.
  if (length > kMaxPayload) return fail("Discord sent too much");
  std::string body(length, '\0');
  if (auto got = read_exactly(fd, body.data(), body.size()); !got)
    return std::unexpected(got.error());
  auto payload = parse_json(body);
  if (!payload) return fail("Discord sent a frame that is not JSON");
  return IpcFrame{opcode, std::move(*payload)};
}

}  // namespace cv::discord
