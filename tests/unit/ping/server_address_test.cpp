/*
 * Runs a table of address texts through parse_server_address and compares host, port and the
 * port-given flag. A port part that is no number up to 65535 stays in the host, as in
 * "host:65536", and the port is then 25565. After a bracketed literal an unreadable tail is
 * dropped instead.
 */
#include "ping/server_address.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ServerAddress, SplitsHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    std::uint16_t port;
    bool given;
  };
  // "2001:db8::1" has several colons and no brackets, so its last group is not taken for port 1.
  const Case cases[] = {
      {"192.168.1.20:25570", "192.168.1.20", 25570, true},
      {"192.168.1.20", "192.168.1.20", 25565, false},
      {"[2001:db8::1]:25570", "2001:db8::1", 25570, true},
      {"[2001:db8::1]", "2001:db8::1", 25565, false},
      {"[2001:db8::1]junk", "2001:db8::1", 25565, false},
      {"[2001:db8::1]:abc", "2001:db8::1", 25565, false},
      {"2001:db8::1", "2001:db8::1", 25565, false},
      {"play.example.net:abc", "play.example.net:abc", 25565, false},
      {"play.example.net:", "play.example.net:", 25565, false},
      {":25570", "", 25570, true},
      {"host:65535", "host", 65535, true},
      {"host:65536", "host:65536", 25565, false},
      {"host:0", "host", 0, true},
      {"host:+25", "host", 25, true},
      {"host:+", "host:+", 25565, false},
      {"host:-1", "host:-1", 25565, false},
      {"  host:1234 \t", "host", 1234, true},
      {"   ", "", 25565, false},
      {"[unclosed:1", "[unclosed", 1, true},
  };
  for (const auto& c : cases) {
    auto got = cv::ping::parse_server_address(c.text);
    EXPECT_EQ(got.host, c.host) << c.text;
    EXPECT_EQ(got.port, c.port) << c.text;
    EXPECT_EQ(got.port_given, c.given) << c.text;
  }
}

}  // namespace
