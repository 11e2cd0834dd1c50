#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_server.hpp"
#include "fakes/raw_server.hpp"
#include "fakes/test_ca.hpp"
#include "support/temp_env.hpp"
#include "base/endpoints.hpp"
#include "base/runtime.hpp"
#include "net/fetch.hpp"
#include "net/http.hpp"
#include "net/trust_store.hpp"

namespace {

using cv::test::FakeServer;
using cv::test::RawServer;

TEST(UrlHost, TakesTheTextBetweenTheSecondAndThirdSlash) {
  struct Case {
    std::string url, host;
  } cases[] = {
      {"https://example.com/a/b", "example.com"},
      {"https://Example.COM:8443/x", "Example.COM:8443"},
      {"https://user:pw@host:1/x", "user:pw@host:1"},
      {"https://host", "host"},
      {"https://host?q=1", "host?q=1"},
      {"https://", ""},
      {"no slashes", "no slashes"},
      {"one/slash", "one/slash"},
      {"//h/p", "h"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(cv::net::url_host(c.url), c.host);
  }
}

TEST(UrlHost, IsAViewIntoTheArgument) {
  std::string url = "https://h:1/x";
  auto host = cv::net::url_host(url);
  EXPECT_EQ(host.data(), url.data() + 8);
}

TEST(StatusText, GivesTheStandardPhraseOrUnknown) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {{200, "200 OK"},
               {204, "204 No Content"},
               {304, "304 Not Modified"},
               {404, "404 Not Found"},
               {413, "413 Content Too Large"},
               {500, "500 Internal Server Error"},
               {599, "599 <unknown status code>"},
               {299, "299 <unknown status code>"}};
  for (const auto& c : cases) EXPECT_EQ(cv::net::status_text(c.code), c.text);
}

TEST(RedactUrl, DropsUserInfoQueryAndFragmentOnly) {
  struct Case {
    std::string url, shown;
  } cases[] = {
      {"https://h.net/a/b.jar", "https://h.net/a/b.jar"},
      {"https://h.net", "https://h.net"},
      {"https://user:secret@h.net:8/p?token=abc#frag", "https://h.net:8/p"},
      {"https://h.net/p@x?sig=1", "https://h.net/p@x"},
      {"not a url?key=1", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::net::redact_url(c.url), c.shown);
}

// One fetch against a fake, and the sentence it must give.
struct FetchCase {
  std::string name;
  std::function<std::string(FakeServer&)> url;  // sets the fake up, gives the URL
  std::string message;                            // "{host}" stands for 127.0.0.1:port
};

std::string fill_host(std::string text, const FakeServer& web) {
  auto at = text.find("{host}");
  if (at != std::string::npos) text.replace(at, 6, "127.0.0.1:" + std::to_string(web.port()));
  return text;
}

TEST(FetchJson, RefusalsNameTheHostAndTheStatus) {
  FetchCase cases[] = {
      {"404", [](FakeServer& w) { w.serve_status("/a", 404, "{}"); return "/a"; },
       "{host} answered 404 Not Found"},
      {"500", [](FakeServer& w) { w.serve_status("/b", 500); return "/b"; },
       "{host} answered 500 Internal Server Error"},
      {"599", [](FakeServer& w) { w.serve_status("/c", 599); return "/c"; },
       "{host} answered 599 <unknown status code>"},
      {"304", [](FakeServer& w) { w.serve_status("/d", 304); return "/d"; },
       "{host} answered 304 Not Modified"},
      {"204", [](FakeServer& w) { w.serve_status("/e", 204); return "/e"; },
       "error decoding response body"},
      {"empty", [](FakeServer& w) { w.serve("/f", ""); return "/f"; },
       "error decoding response body"},
      {"trailing", [](FakeServer& w) { w.serve_json("/g", "{\"a\":1} x"); return "/g"; },
       "error decoding response body"},
      {"byte-order mark", [](FakeServer& w) { w.serve_json("/h", "\xEF\xBB\xBF{}"); return "/h"; },
       "error decoding response body"},
  };
  FakeServer web;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = web.base_url() + c.url(web);
    auto got = cv::net::fetch_json(url);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, fill_host(c.message, web));
  }
}

TEST(FetchJson, AnyJsonValueIsASuccess) {
  FakeServer web;
  // A repeated key is read as the library reads it: the later value stands.
  for (std::string body : {"{\"a\": [1, 2]}", "[1,2]", " 3 ", "null", "\"text\"",
                           R"({"id": "1.20.1", "libraries": [], "id": "1.20.1-forge"})",
                           R"({"x": {"a": 1, "a": 2}})"}) {
    SCOPED_TRACE(body);
    web.serve_json("/doc", body);
    auto got = cv::net::fetch_json(web.base_url() + "/doc");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, cv::json::parse(body));
  }
}

TEST(FetchJson, ClientFailuresSayWhatBrokeWithoutSecrets) {
  RawServer closing(RawServer::close_at_once());
  RawServer short_body(RawServer::short_body(100, 10));
  RawServer hops(RawServer::redirect_chain(11));
  std::string closing_host = "127.0.0.1:" + std::to_string(closing.port());
  std::string hops_host = "127.0.0.1:" + std::to_string(hops.port());
  struct Case {
    std::string url, message;
  } cases[] = {
      {closing.url("/x"),
       "Could not reach " + closing_host + " (error sending request for url (http://" +
           closing_host + "/x))"},
      {"http://user:secret@" + closing_host + "/x?token=abc",
       "Could not reach " + closing_host + " (error sending request for url (http://" +
           closing_host + "/x))"},
      {short_body.url("/x"), "error decoding response body"},
      {hops.url("/hop/0"),
       "Could not reach " + hops_host + " (error following redirect for url (http://" +
           hops_host + "/hop/10))"},
      {"not a url", "Could not reach not a url (builder error)"},
      {"https://", "Could not reach  (builder error)"},
      {"ftp://files.example/x", "Could not reach files.example (builder error for url (ftp://files.example/x))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = cv::net::fetch_json(c.url);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST(FetchJson, TenRedirectsAreFollowed) {
  RawServer hops(RawServer::redirect_chain(10));
  auto got = cv::net::fetch_json(hops.url("/hop/0"));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, cv::json::object());
  EXPECT_EQ(hops.requests(), 11);
}

TEST(FetchJson, RefusedStatusIsJudgedWithoutReadingTheBody) {
  // The body never comes: reading it would hang until the total time-out.
  RawServer stalled(RawServer::stall_after_head(404));
  auto got = cv::net::fetch_json(stalled.url("/x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "127.0.0.1:" + std::to_string(stalled.port()) + " answered 404 Not Found");
}

TEST(FetchJson, StatusLineWithoutReasonPhrase) {
  RawServer ok(RawServer::status_line("HTTP/1.1 200", "[7]"));
  RawServer missing(RawServer::status_line("HTTP/1.1 404", "{}"));
  auto got = cv::net::fetch_json(ok.url("/x"));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, cv::json::array({7}));
  auto refused = cv::net::fetch_json(missing.url("/x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "127.0.0.1:" + std::to_string(missing.port()) + " answered 404 Not Found");
}

TEST(FetchJson, MessagesNameTheFirstHostAfterRedirects) {
  FakeServer first({.hosts = {"first.example"}});
  FakeServer second({.hosts = {"second.example"}});
  first.route();
  second.route();
  auto hop = [](std::string to) {
    return [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); };
  };
  first.on("GET", "/one", hop("http://second.example/two"));
  second.on("GET", "/two", hop("http://first.example/three"));
  first.on("GET", "/three", hop("http://second.example/doc"));
  second.serve_json("/doc", "{\"ok\":true}");

  auto got = cv::net::fetch_json("http://first.example/one");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["ok"], true);

  second.serve_status("/doc", 404);
  auto refused = cv::net::fetch_json("http://first.example/one");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "first.example answered 404 Not Found");
}

TEST(FetchJson, RedirectToAnotherProtocolIsNotFollowed) {
  FakeServer web;
  web.on("GET", "/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  auto got = cv::net::fetch_json(web.base_url() + "/x");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("(error following redirect for url ("), std::string::npos)
      << got.error().message;
}

TEST(Client, SendsItsOwnHeadersAndNothingElse) {
  FakeServer web;
  web.on("GET", "/c", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=1; Path=/");
    res.set_content("{}", "application/json");
  });
  ASSERT_TRUE(cv::net::fetch_json(web.base_url() + "/c"));
  ASSERT_TRUE(cv::net::fetch_json(web.base_url() + "/c"));
  auto seen = web.requests();
  ASSERT_EQ(seen.size(), 2u);
  const auto& second = seen[1];
  EXPECT_EQ(second.header("User-Agent"),
            "CorvaneLauncher/0.5.0 (+" + std::string(cv::endpoints().maker_site) + ")");
  EXPECT_EQ(second.header("Accept"), "*/*");
  EXPECT_FALSE(second.headers.contains("Accept-Encoding"));
  EXPECT_FALSE(second.headers.contains("Cookie"));
}

TEST(Client, PostCarriesTheCallersHeadersAndBody) {
  FakeServer web;
  web.on("POST", "/token", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Answer", "yes");
    res.set_content("made", "text/plain");
  });
  cv::net::Request request{.method = "POST",
                           .url = web.base_url() + "/token?grant=1",
                           .headers = {{"Content-Type", "application/json"}, {"X-Id", "7"}},
                           .body = "{\"a\":1}"};
  auto got = cv::net::http_client().send(request);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->head.status, 201);
  EXPECT_EQ(got->body, "made");
  EXPECT_EQ(got->head.content_length, 4u);
  bool answer = false;
  for (const auto& [k, v] : got->head.headers) answer |= (k == "X-Answer" && v == "yes");
  EXPECT_TRUE(answer);

  auto seen = web.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.query, "grant=1");
  EXPECT_EQ(seen.body, "{\"a\":1}");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("X-Id"), "7");
  EXPECT_FALSE(seen.headers.contains("Expect"));
}

TEST(Client, StreamsTheHeadBeforeThePieces) {
  FakeServer web;
  std::string big(300 * 1024, 'z');
  web.serve("/big", big);
  std::vector<std::string> order;
  std::string body;
  auto done = cv::net::http_client().stream(
      {.url = web.base_url() + "/big"},
      [&](const cv::net::ResponseHead& head) {
        order.push_back("head " + std::to_string(head.status));
        return true;
      },
      [&](std::string_view piece) {
        if (order.back() != "piece") order.push_back("piece");
        body.append(piece);
        return true;
      });
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(order, (std::vector<std::string>{"head 200", "piece"}));
  EXPECT_EQ(body, big);
}

TEST(Client, HttpsThroughTheRoutingTableWithTheTestCa) {
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  web.serve_json("/v.json", "{\"v\":2}");
  web.route();
  auto got = cv::net::fetch_json("https://meta.example.net/v.json");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["v"], 2);

  // Without the test CA the certificate is not trusted.
  cv::net::set_test_ca_file("");
  auto untrusted = cv::net::fetch_json("https://meta.example.net/v.json");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message,
            "Could not reach meta.example.net (error sending request for url "
            "(https://meta.example.net/v.json))");
}

TEST(Client, KeepsAtMostFortyEightIdleConnectionsPerHostForAnyThread) {
  // Every answer waits until all sixty requests of a wave have arrived, so
  // each wave really holds sixty connections at once, however busy the machine.
  std::mutex lock;
  std::condition_variable arrived_all;
  int arrived = 0;
  RawServer server([&](RawServer::Connection& c, const std::string&) {
    {
      std::unique_lock guard(lock);
      ++arrived;
      arrived_all.notify_all();
      arrived_all.wait_for(guard, std::chrono::seconds(20), [&] { return arrived >= 60; });
    }
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  auto wave = [&] {
    {
      std::lock_guard guard(lock);
      arrived = 0;
    }
    std::vector<std::jthread> threads;
    for (int i = 0; i < 60; ++i)
      threads.emplace_back([&] { EXPECT_TRUE(cv::net::fetch_json(server.url("/x"))); });
  };
  wave();
  EXPECT_EQ(server.connections(), 60);
  wave();  // new threads reuse the 48 kept, and open 12 more
  EXPECT_EQ(server.connections(), 72);
}

// Both roads that read a whole body into memory stop past the same cap.
TEST(FetchJson, DocumentsPastSixtyFourMebibytesAreRefused) {
  constexpr std::uint64_t kLimit = 64ull << 20;
  static_assert(cv::net::kDocumentLimit == kLimit);
  const std::string sent_too_much = "the answer is larger than 64 MiB";
  struct Case {
    std::string name;
    RawServer::Answer answer;
    std::string message;  // of fetch_json; "{host}" stands for 127.0.0.1:port
    std::string sent;     // send's failure text, or "" when it reads the body
  } cases[] = {
      {"declared one byte more", RawServer::length_header(std::to_string(kLimit + 1), ""),
       "{host} sent a document larger than 64 MiB", sent_too_much},
      {"declared the largest 64-bit length", RawServer::length_header("18446744073709551615", "{}"),
       "{host} sent a document larger than 64 MiB", sent_too_much},
      {"no length, a mebibyte more", RawServer::unsized_body(kLimit + (1 << 20)),
       "{host} sent a document larger than 64 MiB", sent_too_much},
      {"no length, exactly the limit", RawServer::unsized_body(kLimit),
       "error decoding response body", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    auto got = cv::net::fetch_json(server.url("/versions.json"));
    ASSERT_FALSE(got);
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    std::string expected = c.message;
    if (auto at = expected.find("{host}"); at != std::string::npos) expected.replace(at, 6, host);
    EXPECT_EQ(got.error().message, expected);

    auto sent = cv::net::http_client().send({.url = server.url("/answer")});
    if (c.sent.empty()) {
      ASSERT_TRUE(sent) << sent.error().text;
      EXPECT_EQ(sent->body.size(), kLimit);
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().kind, cv::net::ErrorKind::body);
      EXPECT_EQ(sent.error().text, c.sent);
    }
  }
}

TEST(Client, ALengthPastSixtyFourBitsFailsTheRequest) {
  for (std::string length : {"18446744073709551616", "99999999999999999999999"}) {
    SCOPED_TRACE(length);
    RawServer server(RawServer::length_header(length, "{}"));
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto got = cv::net::fetch_json(server.url("/x"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Could not reach " + host +
                                       " (error sending request for url (http://" + host + "/x))");
  }
}

TEST(Client, ExceptionsOfTheCallersCallbacksBecomeSentences) {
  using Thrower = std::function<void()>;
  struct Case {
    std::string name;
    bool in_head;  // else in the first piece
    Thrower toss;
    std::string text;
  } cases[] = {
      {"no memory for the head", true, [] { throw std::bad_alloc(); },
       "not enough memory for the answer"},
      {"a reservation past the maximum", true,
       [] { std::vector<char>().reserve(std::numeric_limits<std::size_t>::max()); },
       "not enough memory for the answer"},
      {"no memory for a piece", false, [] { throw std::bad_alloc(); },
       "not enough memory for the answer"},
      {"anything else", false, [] { throw 7; }, "error decoding response body"},
  };
  FakeServer web;
  web.serve("/f", "some bytes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = cv::net::http_client().stream(
        {.url = web.base_url() + "/f"},
        [&](const cv::net::ResponseHead&) {
          if (c.in_head) c.toss();
          return true;
        },
        [&](std::string_view) {
          c.toss();
          return true;
        });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, cv::net::ErrorKind::body);
    EXPECT_EQ(done.error().text, c.text);
  }
  // The client carries on.
  auto after = cv::net::http_client().send({.url = web.base_url() + "/f"});
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_EQ(after->body, "some bytes");
}

TEST(Client, StalledTransfersFail) {
  cv::net::set_stall_limit(100, 1);
  struct Case {
    std::string name;
    RawServer::Answer answer;
    bool head_arrives;
  } cases[] = {
      {"no head", RawServer::silent(), false},
      {"no body after the head", RawServer::stall_after_head(200), true},
      {"a byte now and then", RawServer::trickle(std::chrono::milliseconds(200)), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto got = cv::net::fetch_json(server.url("/slow"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              c.head_arrives ? "error decoding response body"
                             : "Could not reach " + host + " (error sending request for url (http://" +
                                   host + "/slow))");
  }
}

// The first answer is held until the second request has arrived: sent one
// after the other, the first would be answered "alone".
TEST(Client, StreamAllSendsEveryRequestAtOnceOnTheCallingThread) {
  std::atomic<int> heads{0};
  RawServer server([&](RawServer::Connection& connection, const std::string& head) {
    ++heads;
    for (int i = 0; i < 200 && heads < 2; ++i) connection.wait(std::chrono::milliseconds(50));
    std::string body = heads < 2 ? "alone" : head.substr(4, head.find(' ', 4) - 4);
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
  });
  cv::net::Request first{.url = server.url("/first")}, second{.url = server.url("/second")},
      broken{.url = "no url"};
  std::string bodies[3];
  auto into = [](std::string& body) {
    return [&body](std::string_view piece) {
      body.append(piece);
      return true;
    };
  };
  auto results = cv::net::http_client().stream_all(
      {{&first, nullptr, into(bodies[0])}, {&broken, nullptr, into(bodies[1])},
       {&second, nullptr, into(bodies[2])}});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]) << results[0].error().text;
  EXPECT_EQ(bodies[0], "/first");
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().kind, cv::net::ErrorKind::builder);
  EXPECT_TRUE(results[2]) << results[2].error().text;
  EXPECT_EQ(bodies[2], "/second");
}

// The runtime's end stops a transfer that would otherwise wait for its stall
// limit (30 s): the end's wait is bounded well below it.
TEST(ClientDeathTest, TheRuntimesStopEndsATransferInFlight) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RawServer server(RawServer::silent());
        std::atomic<int> failed{0};
        cv::spawn_task([&] {
          if (!cv::net::http_client().send({.url = server.url("/never")})) ++failed;
        });
        while (server.requests() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bool ended = cv::stop_runtime(std::chrono::seconds(10));
        std::_Exit(ended && failed == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Client, TrustFollowsTheExtraCaAndChecksTheName) {
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  web.serve_json("/v.json", "{}");
  web.route();
  cv::net::set_route("other.example.net", web.port());  // the certificate does not name it
  const std::string ca = cv::test::test_ca_file().string();
  // In order: pooled connections and TLS sessions from one step must not
  // carry trust into the next.
  struct Step {
    std::string ca_file;
    std::string host;
    bool trusted;
  } steps[] = {
      {ca, "meta.example.net", true},   {"", "meta.example.net", false},
      {ca, "meta.example.net", true},   {ca, "other.example.net", false},
      {ca, "meta.example.net", true},   {"", "meta.example.net", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.host + (step.ca_file.empty() ? " without the test CA" : " with the test CA"));
    cv::net::set_test_ca_file(step.ca_file);
    auto got = cv::net::fetch_json("https://" + step.host + "/v.json");
    EXPECT_EQ(static_cast<bool>(got), step.trusted) << (got ? "" : got.error().message);
  }
}

TEST(Client, TrustedRootsAreReadAtTheFirstHandshakeNotTheFirstRequest) {
  // The extra CA appears only after a plain request and one that reached no
  // server: roots read by either would lack it, and the certificate would fail.
  const cv::test::TempEnv env;
  const auto ca = env.root() / "later-ca.pem";
  cv::net::set_test_ca_file(ca.string());
  FakeServer plain;
  plain.serve_json("/v.json", "{}");
  ASSERT_TRUE(cv::net::fetch_json(plain.base_url() + "/v.json"));
  cv::net::set_route("closed.example.net", 1);  // nothing listens there
  ASSERT_FALSE(cv::net::fetch_json("https://closed.example.net/v.json"));

  std::filesystem::copy_file(cv::test::test_ca_file(), ca);
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  web.serve_json("/v.json", "{\"v\":3}");
  cv::net::set_route("meta.example.net", web.port());  // the CA file stays the same
  auto got = cv::net::fetch_json("https://meta.example.net/v.json");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)["v"], 3);
}

// The test CA under the name OpenSSL's folder lookup gives it.
std::filesystem::path hashed_test_ca_in(const std::filesystem::path& folder) {
  FILE* pem = std::fopen(cv::test::test_ca_file().c_str(), "r");
  X509* ca = pem ? PEM_read_X509(pem, nullptr, nullptr, nullptr) : nullptr;
  if (pem) std::fclose(pem);
  char name[16] = "";
  if (ca) std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
  X509_free(ca);
  return folder / name;
}

TEST(Client, TheCaFolderIsReadWithTheStoreAndOnlyWhereTheBundleDoesNotLoad) {
  const cv::test::TempEnv env;
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  web.serve_json("/v.json", "{}");
  web.route();
  cv::net::set_test_ca_file("");  // only the default locations count
  const auto bundle = cv::test::make_server_cert({"bundle.example.net"}).cert_file;
  const auto missing = env.root() / "missing.pem";
  const auto folder = env.root() / "certs";
  std::filesystem::create_directories(folder);
  auto trusted = [] { return cv::net::fetch_json("https://meta.example.net/v.json").has_value(); };
  // In order: each step reads the roots afresh.
  struct Step {
    const char* what;
    std::filesystem::path bundle;
    bool ca_in_folder;
    bool trusted;
  } steps[] = {
      {"a bundle that loads, the CA only in the folder", bundle, true, false},
      {"no bundle, the CA in the folder", missing, true, true},
      {"no bundle, an empty folder", missing, false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (step.ca_in_folder)
      std::filesystem::copy_file(cv::test::test_ca_file(), hashed_test_ca_in(folder));
    cv::net::set_default_ca_locations({.file = step.bundle, .folder = folder});
    EXPECT_EQ(trusted(), step.trusted);
  }
  // The folder's roots were read with the store, none in a handshake.
  std::filesystem::copy_file(cv::test::test_ca_file(), hashed_test_ca_in(folder));
  EXPECT_FALSE(trusted()) << "a handshake looked a root up in the folder";
}

TEST(Client, FirstHttpsTransfersStartingTogetherAllVerify) {
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  web.serve_json("/v.json", "{\"v\":1}");
  web.route();
  std::vector<std::jthread> threads;
  std::atomic<int> verified{0};
  for (int i = 0; i < 24; ++i)
    threads.emplace_back([&] { verified += cv::net::fetch_json("https://meta.example.net/v.json") ? 1 : 0; });
  threads.clear();
  EXPECT_EQ(verified, 24);
}

TEST(Client, ATlsSessionIsNeverResumedOnAnotherThreadWhileItsConnectionIsInUse) {
  // The first transfer leaves its connection idle with a session to resume.
  // Then two threads at once: one takes that connection, the other must open
  // its own with a full handshake, not resume the session the first thread's
  // connection is using. Kept alive long enough that the first connection is
  // never closed under the test and remade by resuming its own session.
  cv::test::FakeServer::set_keep_alive_for_new_servers(std::chrono::seconds(60));
  FakeServer web({.tls = true, .hosts = {"meta.example.net"}});
  cv::test::FakeServer::set_keep_alive_for_new_servers(std::chrono::seconds(1));
  std::mutex lock;
  std::condition_variable arrived_all;
  int arrived = 0;
  int resumed = 0;
  web.serve_json("/first.json", "{}");
  web.on("GET", "/both.json", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::unique_lock guard(lock);
      resumed += SSL_session_reused(request.ssl);
      ++arrived;
      arrived_all.notify_all();
      arrived_all.wait_for(guard, std::chrono::seconds(20), [&] { return arrived >= 2; });
    }
    response.set_content("{}", "application/json");
  });
  web.route();
  cv::net::http_client().close_idle_connections();
  ASSERT_TRUE(cv::net::fetch_json("https://meta.example.net/first.json"));
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([] { EXPECT_TRUE(cv::net::fetch_json("https://meta.example.net/both.json")); });
  }
  cv::net::http_client().close_idle_connections();
  EXPECT_EQ(arrived, 2);
  EXPECT_EQ(resumed, 0);
}

TEST(Client, EncodesBlanksAndLettersOutsideAscii) {
  FakeServer web;
  web.serve_json("/mods/My Mod ä.json", "{}");
  auto got = cv::net::fetch_json(web.base_url() + "/mods/My Mod \xc3\xa4.json");
  ASSERT_TRUE(got) << got.error().message;
}

}  // namespace
