#pragma once
// The bytes of the server-list status exchange and what is kept of a
// server's answer. A server is outside input: its status packet is bounded
// before it is read, its JSON nesting is bounded before it is walked, and
// what reaches the page is plain text cut to length. Pure; any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::ping {

inline constexpr std::int32_t kProtocolVersion = 767;
inline constexpr std::int32_t kNextStateStatus = 1;
inline constexpr std::int32_t kLargestReply = 2'097'152;
inline constexpr std::int64_t kPingPayload = 42;
inline constexpr std::size_t kMotdLength = 120;
inline constexpr std::size_t kVersionLength = 40;
// Deeper JSON is refused: the description is flattened recursively.
inline constexpr int kDeepestJson = 128;

inline constexpr std::string_view kStrangeAnswer = "A strange answer";

struct PingResult {
  std::int64_t online = 0;
  std::int64_t max = 0;
  std::uint64_t ms = 0;
  std::string motd;
  std::string version;
};

// The handshake (next state: status) followed by the status request, as one write.
std::string status_request(std::string_view host, std::uint16_t port);

// The ping packet: id 1 with the payload 42 as a big-endian 64-bit number.
std::string ping_packet();

// The JSON of a status packet's body (the bytes after its length): a VarInt
// packet id (ignored), a VarInt length, the JSON text. Failure: the VarInt's
// decoding error, or kStrangeAnswer when the text runs past the packet, is
// not JSON or nests deeper than kDeepestJson.
Result<json> read_status_json(std::string_view body);

// A chat component as plain text: flattened, "§" codes removed, runs of
// white space made single spaces, trimmed.
std::string strip_formatting_codes(const json& component);

PingResult ping_result(const json& status, std::uint64_t ms);

}  // namespace cv::ping

CV_RECORD(cv::ping::PingResult, online, max, ms, motd, version)
