// Which proxy a request takes: the desktop's answer for its URL, unless the
// environment's proxy variables say otherwise. The proxies are loopback
// servers that answer for any host and record the request line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/raw_server.hpp"
#include "net/http.hpp"
#include "platform/proxy.hpp"

namespace {

using cv::test::RawServer;

// This one list drives the saving, clearing and restoring below. A proxy variable missing from it
// would leak from the machine's own environment into the cases.
constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                           "no_proxy",    "NO_PROXY"};

// A server that answers every request with its own name and keeps the first
// line of each request.
class Answering {
 public:
  // The handler captures this and uses name_, lock_ and lines_, so server_ is declared last: the
  // other members exist before it starts and outlive it when the object is destroyed.
  explicit Answering(std::string name)
      : name_(std::move(name)), server_([this](RawServer::Connection& c, const std::string& head) {
          {
            // The line is stored before the reply goes out, so a client that has its answer can
            // count on lines() holding the request. The inner scope releases the lock before the
            // send.
            std::lock_guard guard(lock_);
            // For a head of "GET /file HTTP/1.1\r\nHost: ..." this keeps "GET /file HTTP/1.1".
            // Without a line break, find returns npos and the whole head is kept.
            lines_.push_back(head.substr(0, head.find("\r\n")));
          }
          // A tunnel is refused: the request line is all a test needs of it.
          if (head.starts_with("CONNECT ")) {
            c.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          } else {
            // The length is computed from the name, so the body a test compares is exactly the
            // name: "direct" is sent with Content-Length 6.
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(name_.size()) +
                   "\r\nConnection: close\r\n\r\n" + name_);
          }
          c.close();
        }) {}

  std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::string url(const std::string& path) const { return server_.url(path); }
  // Reading empties the list, so each call returns just the lines received since the call before
  // it. The case loop relies on this to check one case at a time.
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return std::exchange(lines_, {});
  }

 private:
  std::string name_;
  std::mutex lock_;
  std::vector<std::string> lines_;
  RawServer server_;
};

class Proxies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only variables that are set get recorded. One that was unset has no entry and so stays unset
    // after TearDown.
    for (const char* name : kProxyVariables)
      if (const char* value = std::getenv(name)) kept_env_[name] = value;
    clear_env();
    // The replaced source is kept for TearDown. The new one captures the fixture, so it must not
    // stay installed once the fixture is gone.
    kept_source_ = cv::platform::set_proxy_source([this](const std::string& url) {
      std::lock_guard guard(lock_);
      asked_.push_back(url);
      return desktop_answer_;
    });
  }
  void TearDown() override {
    cv::platform::set_proxy_source(kept_source_);
    // Clearing comes before restoring, because a case may have set a variable that was not set
    // originally, and the loop below would not remove it.
    clear_env();
    for (const auto& [name, value] : kept_env_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  static void clear_env() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
  }
  void desktop_answers(std::string answer) {
    std::lock_guard guard(lock_);
    desktop_answer_ = std::move(answer);
  }
  // Like lines(), this hands over the recorded URLs and leaves the list empty for the next case.
  std::vector<std::string> asked() {
    std::lock_guard guard(lock_);
    return std::exchange(asked_, {});
  }

  std::map<std::string, std::string> kept_env_;
  cv::platform::ProxyFn kept_source_;
  std::mutex lock_;
  std::string desktop_answer_ = std::string(cv::platform::kNoProxy);
  std::vector<std::string> asked_;
};

TEST_F(Proxies, TheDesktopAnswersForEachUrlAndTheEnvironmentWins) {
  Answering server("direct"), desktop("the desktop's proxy"), environment("the environment's proxy");
  // The .invalid domain is reserved and never resolves, so an answer for this URL can only have
  // come through a proxy.
  const std::string away = "http://example.invalid/file?x=1";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string desktop_says;
    std::string url;
    std::optional<std::string> body;    // none: the request fails
    std::string desktop_line;          // what the desktop's proxy received, if anything
    std::string environment_line;      // what the environment's proxy received, if anything
    // True also where the answer ends up unused: with NO_PROXY alone the desktop is still asked,
    // but its proxy is bypassed for 127.0.0.1. Any of the variables that name a proxy, even
    // HTTPS_PROXY for an http URL, keeps the desktop from being asked.
    bool desktop_asked;
  } cases[] = {
      {"the desktop names a proxy", {}, desktop.address(), away, "the desktop's proxy",
       "GET " + away + " HTTP/1.1", "", true},
      {"the desktop says direct", {}, "direct://", server.url("/file"), "direct", "", "", true},
      {"a tunnel for https", {}, desktop.address(), "https://example.invalid/file", std::nullopt,
       "CONNECT example.invalid:443 HTTP/1.1", "", true},
      {"http_proxy", {{"http_proxy", environment.address()}}, desktop.address(), away,
       "the environment's proxy", "", "GET " + away + " HTTP/1.1", false},
      {"HTTP_PROXY", {{"HTTP_PROXY", environment.address()}}, desktop.address(), away,
       "the environment's proxy", "", "GET " + away + " HTTP/1.1", false},
      {"ALL_PROXY", {{"ALL_PROXY", environment.address()}}, desktop.address(), away,
       "the environment's proxy", "", "GET " + away + " HTTP/1.1", false},
      {"HTTPS_PROXY, for an http URL too", {{"HTTPS_PROXY", environment.address()}}, desktop.address(),
       server.url("/file"), "direct", "", "", false},
      {"NO_PROXY holds against the desktop's proxy", {{"NO_PROXY", "127.0.0.1"}}, desktop.address(),
       server.url("/file"), "direct", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Variables from the previous case must go first, or http_proxy from one row would still
    // decide the next.
    clear_env();
    for (const auto& [name, value] : c.env) ::setenv(name.c_str(), value.c_str(), 1);
    desktop_answers(c.desktop_says);
    auto answer = cv::net::http_client().send({.url = c.url});
    if (c.body) {
      ASSERT_TRUE(answer) << answer.error().text;
      EXPECT_EQ(answer->body, *c.body);
    } else {
      // The refused CONNECT makes the whole request fail, so there is no body to compare.
      EXPECT_FALSE(answer);
    }
    // An empty expectation becomes an empty list, not a list holding one empty string, so it
    // demands that the proxy received nothing at all.
    auto lines_of = [](const std::string& line) {
      return line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line};
    };
    EXPECT_EQ(desktop.lines(), lines_of(c.desktop_line));
    EXPECT_EQ(environment.lines(), lines_of(c.environment_line));
    // The desktop must be asked exactly once, and with the full URL including its query, such as
    // "?x=1".
    EXPECT_EQ(asked(), c.desktop_asked ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    (void)server.lines();
  }
}

}  // namespace
