#pragma once
// A game server as the player writes it: a host, optionally ":" and a port,
// an IPv6 address in square brackets. Pure; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::ping {

inline constexpr std::uint16_t kDefaultServerPort = 25565;

struct ServerAddress {
  std::string host;
  std::uint16_t port = kDefaultServerPort;
  bool port_given = false;  // the text carried a valid port
};

// Never fails; an empty host is the caller's concern.
ServerAddress parse_server_address(std::string_view text);

}  // namespace cv::ping
