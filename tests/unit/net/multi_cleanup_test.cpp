// stream_all's handles and the multi handle that ran them. The program's own
// curl_multi_cleanup comes first in the link, so a test can act inside the
// moment before the real one closes the multi handle's connections.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/fake_server.hpp"
#include "net/fetch.hpp"
#include "net/http.hpp"

namespace {

// Run once by the next curl_multi_cleanup, before the real one.
std::function<void()> before_next_cleanup;
std::mutex before_lock;

}  // namespace

extern "C" CURLMcode curl_multi_cleanup(CURLM* multi) {
  static auto real = reinterpret_cast<CURLMcode (*)(CURLM*)>(dlsym(RTLD_NEXT, "curl_multi_cleanup"));
  std::function<void()> hook;
  {
    std::lock_guard guard(before_lock);
    hook.swap(before_next_cleanup);
  }
  if (hook) hook();
  return real(multi);
}

namespace {

using cv::test::FakeServer;

// Until the multi handle is cleaned up, its cache holds the connections of
// stream_all's transfers and their TLS sessions: a request on another thread
// meanwhile must not get one of those handles, which it would know by
// resuming the session of a connection that is still open.
TEST(Client, StreamAllKeepsItsHandlesUntilTheMultiHandleHasClosedTheirConnections) {
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  std::mutex lock;
  int resumed_in_between = -1;
  web.serve_json("/all.json", "{}");
  web.on("GET", "/between.json", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard guard(lock);
    resumed_in_between = SSL_session_reused(request.ssl);
    response.set_content("{}", "application/json");
  });
  web.route();
  cv::net::http_client().close_idle_connections();

  std::atomic<bool> asked{false};
  {
    std::lock_guard guard(before_lock);
    before_next_cleanup = [&] {
      asked = true;
      std::thread([] { EXPECT_TRUE(cv::net::fetch_json("https://meta.example.net/between.json")); })
          .join();
    };
  }
  cv::net::Request first{.url = "https://meta.example.net/all.json"}, second = first;
  auto ignore = [](std::string_view) { return true; };
  auto results = cv::net::http_client().stream_all({{&first, nullptr, ignore}, {&second, nullptr, ignore}});
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().text;
  ASSERT_TRUE(asked) << "stream_all cleaned up no multi handle";
  std::lock_guard guard(lock);
  EXPECT_EQ(resumed_in_between, 0);
}

}  // namespace
