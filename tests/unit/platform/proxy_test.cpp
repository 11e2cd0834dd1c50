#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/proxy.hpp"

namespace {

TEST(Proxy, FirstAnswerCurlCanUse) {
  struct Case {
    std::vector<std::string> answers;
    std::string chosen;
  } cases[] = {
      {{}, "direct://"},
      {{"direct://"}, "direct://"},
      {{"http://proxy:3128"}, "http://proxy:3128"},
      {{"http://user:pw@proxy:3128", "direct://"}, "http://user:pw@proxy:3128"},
      {{"https://proxy:443"}, "https://proxy:443"},
      {{"socks://proxy:1080"}, "socks5://proxy:1080"},
      {{"socks4://p:1", "http://q:2"}, "socks4://p:1"},
      {{"socks4a://p:1"}, "socks4a://p:1"},
      {{"socks5://p:1"}, "socks5://p:1"},
      {{"socks5h://p:1"}, "socks5h://p:1"},
      // What curl can't take is passed over; a direct road ends the search.
      {{"ftp://p:21", "http://q:2"}, "http://q:2"},
      {{"http://", "http://q:2"}, "http://q:2"},
      {{"direct://", "http://q:2"}, "direct://"},
      {{"wpad://", "pac+http://host/proxy.pac"}, "direct://"},
  };
  for (const auto& c : cases) {
    std::string given;
    for (const auto& answer : c.answers) given += answer + " ";
    EXPECT_EQ(cv::platform::first_usable_proxy(c.answers), c.chosen) << given;
  }
}

// libproxy's own environment module stands in for a desktop here: what it
// answers reaches the caller.
TEST(Proxy, LibproxysAnswerReachesTheCaller) {
  ::setenv("http_proxy", "http://127.0.0.1:3128", 1);
  EXPECT_EQ(cv::platform::desktop_proxy("http://example.invalid/file"), "http://127.0.0.1:3128");
  ::unsetenv("http_proxy");
}

}  // namespace
