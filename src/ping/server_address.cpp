/*
 * Tries the bracketed form first, then a host with a single colon, and otherwise takes the whole
 * trimmed text as the host.
 */
#include "ping/server_address.hpp"

#include <algorithm>
#include <optional>

#include "base/words.hpp"

namespace cv::ping {
namespace {

// An optional "+" and decimal digits worth at most 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so value peaks at 655359 and cannot overflow however long the text
    // is.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

ServerAddress parse_server_address(std::string_view text) {
  text = trim_space(text);
  if (text.starts_with('[')) {
    if (auto close = text.find(']'); close != std::string_view::npos) {
      ServerAddress address{std::string(text.substr(1, close - 1))};
      auto rest = text.substr(close + 1);
      if (rest.starts_with(':')) {
        if (auto port = read_port(rest.substr(1))) {
          address.port = *port;
          address.port_given = true;
        }
      }
      // A bad port is dropped here: "[::1]:99999" gives host "::1", the default port and
      // port_given false.
      return address;
    }
  }
  // Several colons mean a bare IPv6 address such as "::1", which stays whole.
  if (std::count(text.begin(), text.end(), ':') == 1) {
    auto colon = text.find(':');
    if (auto port = read_port(text.substr(colon + 1)))
      return {std::string(text.substr(0, colon)), *port, true};
  }
  return {std::string(text)};
}

}  // namespace cv::ping
