// The authenticated request: the bearer token, the JSON body, one forced
// sign-in after a 401, and how replies and refusals reach the caller.
#include <gtest/gtest.h>

#include "auth/book.hpp"
#include "net/http.hpp"
#include "online/service_request.hpp"
#include "support/files.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

using nlohmann::json;
using test::ServiceWorld;

// Folds both outcomes into one string so a table can hold either. A success with a null JSON value
// reads "null", which cannot be confused with a failure because of the prefix.
std::string text_of(const Result<ordered_json>& got) {
  return got ? got->dump() : "failure: " + got.error().message;
}

TEST(ServiceRequest, SendsTheTokenAndTheCompactBody) {
  ServiceWorld world;
  // No sign-in happens beforehand: the request has to obtain its own token, which the count of one
  // key login further down confirms.
  auto got = online::service_request(
      {.method = "POST", .path = "/v1/friends", .body = ordered_json{{"name", "Alex"}}});
  ASSERT_TRUE(got) << got.error().message;
  auto sent = world.service.requests().back();
  EXPECT_EQ(sent.method + " " + sent.path, "POST /v1/friends");
  EXPECT_EQ(sent.header("Authorization"), "Bearer corvane-token-1");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, R"({"name":"Alex"})");
  EXPECT_EQ((*got)["outgoing"][0]["name"], "Alex");

  // The next request reuses the cached token: no second sign-in.
  ASSERT_TRUE(online::service_request({.method = "GET", .path = "/v1/friends"}));
  EXPECT_EQ(world.service.count("/v1/login/key"), 1u);
  auto get = world.service.requests().back();
  EXPECT_EQ(get.body, "");
  // A request without a body must not announce a content type either; an absent header reads as an
  // empty string here.
  EXPECT_EQ(get.header("Content-Type"), "");
}

TEST(ServiceRequest, AStaleTokenIsReplacedOnceAndTheRequestSentAgain) {
  ServiceWorld world;
  // Signing in first puts a token in the cache, so the request starts out with one the service no
  // longer accepts after the next line.
  ASSERT_TRUE(online::service_sign_in(world.account, false));
  world.service.stale_tokens();
  auto got = online::service_request({.method = "GET", .path = "/v1/friends"});
  ASSERT_TRUE(got) << got.error().message;
  // The full order matters: the first two calls are the explicit sign-in, then the refused GET, a
  // second complete sign-in, and the same GET again.
  EXPECT_EQ(world.service.calls(),
            (std::vector<std::string>{"POST /v1/login/challenge", "POST /v1/login/key",
                                      "GET /v1/friends", "POST /v1/login/challenge",
                                      "POST /v1/login/key", "GET /v1/friends"}));
  EXPECT_EQ(world.service.requests().back().header("Authorization"), "Bearer corvane-token-2");
  // The replacement must also reach the stored tokens, or the next request would send the stale
  // one and sign in yet again.
  EXPECT_EQ(online::read_tokens().at(ServiceWorld::kUuid).token, "corvane-token-2");
}

TEST(ServiceRequest, RepliesAndRefusals) {
  struct Case {
    const char* what;
    test::ServiceAnswer answer;
    // Compared as dumped text, so key order counts: "z" before "a" in the reply must come back as
    // "z" before "a".
    std::string want;
    std::size_t sent;  // requests to the path
  } cases[] = {
      {"204 without a body", {204, ""}, "null", 1},
      {"200 that is not JSON", {200, "<html>"}, "null", 1},
      {"200 passed on unchanged", {200, R"({"z":1,"a":[true,{"y":0,"b":1}]})"},
       R"({"z":1,"a":[true,{"y":0,"b":1}]})", 1},
      {"403 with the service's sentence", {403, R"({"error":"You're not friends."})"},
       "failure: You're not friends.", 1},
      {"403 with an error that is no text", {403, R"({"error":5})"},
       "failure: The Corvane service said no (HTTP 403).", 1},
      {"500 without JSON", {500, "oops"}, "failure: The Corvane service said no (HTTP 500).", 1},
      {"401 twice with a sentence", {401, R"({"error":"Sign in again."})"},
       "failure: Sign in again.", 2},
      {"401 twice without one", {401, ""}, "failure: The Corvane service said no (HTTP 401).", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case starts without a cached token and with its counts at zero.
    ServiceWorld world;
    world.service.answer("GET /v1/friends", c.answer);
    EXPECT_EQ(text_of(online::service_request({.method = "GET", .path = "/v1/friends"})), c.want);
    EXPECT_EQ(world.service.count("/v1/friends"), c.sent);
    // The same number serves both checks. The first request needs one sign-in because nothing is
    // cached, and a 401 adds one more of each, giving 2 and 2. A second 401 is reported to the
    // caller instead of being retried.
    EXPECT_EQ(world.service.count("/v1/login/key"), c.sent);  // one forced sign-in after a 401
  }
}

TEST(ServiceRequest, FailsWithoutAnAccountOrAService) {
  {
    ServiceWorld world;
    // With a token already cached, the failure below comes from the request itself and not from
    // signing in, as the URL in the message shows.
    ASSERT_TRUE(online::service_sign_in(world.account, false));
    net::set_route("api.corvane.net", 1);
    EXPECT_EQ(text_of(online::service_request({.method = "GET", .path = "/v1/friends"})),
              "failure: Couldn't reach the Corvane service (error sending request for url "
              "(https://api.corvane.net/v1/friends))");
  }
  {
    ServiceWorld world;
    // Here the sign-in is refused, so its error is what the caller gets and the friends request is
    // never sent.
    world.service.answer("POST /v1/login/key", {403, R"({"error":"banned"})"});
    EXPECT_EQ(text_of(online::service_request({.method = "GET", .path = "/v1/friends"})),
              "failure: The cosmetics service couldn't confirm your account: banned.");
    EXPECT_EQ(world.service.count("/v1/friends"), 0u);
  }
  {
    ServiceWorld world;
    // With an empty account book the call fails before any traffic: not even a login challenge
    // reaches the service.
    ASSERT_TRUE(auth::save_book({}));
    EXPECT_EQ(text_of(online::service_request({.method = "GET", .path = "/v1/friends"})),
              "failure: Add your Microsoft account (the account button at the top right) before "
              "playing.");
    EXPECT_TRUE(world.service.requests().empty());
  }
}

}  // namespace
}  // namespace cv
