// The four catalogue requests against the Modrinth and CurseForge fakes:
// what goes out, and every status, body and transport failure that comes back.
#include <gtest/gtest.h>

#include "fakes/curseforge.hpp"
#include "fakes/modrinth.hpp"
#include "catalogue/client.hpp"
#include "net/http.hpp"

namespace cv::catalogue {
namespace {

// Both fakes are routed before each test and the routes cleared after it, so that no later test in
// the process is sent to a fake that is gone.
class CatalogueRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    modrinth.route();
    curseforge.route();
  }
  void TearDown() override { net::clear_routes(); }

  // The four functions on one path, in the order get, post, get, post.
  std::vector<Result<json>> all_four(const std::string& path) {
    // The path comes without a leading slash: the Modrinth calls add one, curseforge_get wants a
    // whole URL and curseforge_post the bare path. A braced list is evaluated from left to right,
    // so the requests also go out in this order, and tests may rely on indexes 0 and 1 being
    // Modrinth.
    return {modrinth_get(modrinth_address("/" + path)),
            modrinth_post(modrinth_address("/" + path), json::object()),
            curseforge_get("https://api.curseforge.com/v1/" + path, "test-key"),
            curseforge_post(path, json::object(), "test-key")};
  }
  // Each fake is keyed by the full path with its API version, so one short path has to be
  // registered twice, under /v2 and /v1.
  void answer_everywhere(const std::string& path, int status, const std::string& body) {
    modrinth.answer("/v2/" + path, status, body);
    curseforge.answer("/v1/" + path, status, body);
  }

  test::ModrinthFake modrinth;
  test::CurseForgeFake curseforge;
};

// Folds success and failure into one string so that a table can hold either. The "value " prefix
// keeps a JSON answer from passing for an error message, and the dump drops the whitespace of the
// original body.
std::string outcome(const Result<json>& result) {
  return result ? "value " + result->dump() : result.error().message;
}

TEST_F(CatalogueRequests, OnlyStatus200Succeeds) {
  // Expected from CurseForge alone, for both 401 and 403; Modrinth reports those two by number.
  const std::string key_away = "CurseForge turned the launcher's key away. Try again later.";
  // Expected from Modrinth alone, for 429, whether the request was a get or a post.
  const std::string slow = "Modrinth asked us to slow down. Try again in a minute.";
  struct Case {
    int status;
    // Get and post part ways only at 404: a get names the missing project, a post gives the bare
    // number. 201 and 204 count as failures too, although HTTP calls them successes.
    std::array<std::string, 4> expected;  // modrinth get, post, curseforge get, post
  } cases[] = {
      {201, {"Modrinth answered 201.", "Modrinth answered 201.", "CurseForge answered 201.",
             "CurseForge answered 201."}},
      {204, {"Modrinth answered 204.", "Modrinth answered 204.", "CurseForge answered 204.",
             "CurseForge answered 204."}},
      {401, {"Modrinth answered 401.", "Modrinth answered 401.", key_away, key_away}},
      {403, {"Modrinth answered 403.", "Modrinth answered 403.", key_away, key_away}},
      {404, {"Modrinth doesn't have that project.", "Modrinth answered 404.",
             "CurseForge doesn't have that project.", "CurseForge answered 404."}},
      {429, {slow, slow, "CurseForge answered 429.", "CurseForge answered 429."}},
      {503, {"Modrinth answered 503.", "Modrinth answered 503.", "CurseForge answered 503.",
             "CurseForge answered 503."}},
      {302, {"Modrinth answered 302.", "Modrinth answered 302.", "CurseForge answered 302.",
             "CurseForge answered 302."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The body is valid JSON for every status, so a failure here can come from the status alone.
    answer_everywhere("thing", c.status, "{\"hits\": []}");
    auto results = all_four("thing");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(outcome(results[i]), c.expected[i]) << i;
  }
}

TEST_F(CatalogueRequests, BodiesOf200) {
  struct Case {
    // The body "null" is a success holding a null value and must not be mistaken for a failure. Of
    // two equal keys the last wins. Arrays may nest 512 deep but not 513, and the 100000 levels
    // show that extreme depth ends in an ordinary error rather than an exhausted stack.
    std::string body, expected;
  } cases[] = {
      {"null", "value null"},
      {" {\"a\": [1, \"b\"]} ", "value {\"a\":[1,\"b\"]}"},
      {"{\"a\": 1, \"a\": 2}", "value {\"a\":2}"},
      {"", "error decoding response body"},
      {"{\"a\": 1} trailing", "error decoding response body"},
      {"{\"a\": ", "error decoding response body"},
      {std::string(100000, '[') + std::string(100000, ']'), "error decoding response body"},
      {std::string(512, '[') + std::string(512, ']'),
       "value " + std::string(512, '[') + std::string(512, ']')},
      {std::string(513, '[') + std::string(513, ']'), "error decoding response body"},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters because the deepest body is 200000 characters long.
    SCOPED_TRACE(c.body.substr(0, 40));
    answer_everywhere("body", 200, c.body);
    for (const auto& result : all_four("body")) EXPECT_EQ(outcome(result), c.expected);
  }
}

TEST_F(CatalogueRequests, AnswersPastTheCapAreRefusedUnread) {
  // A chunked answer announces no length, so the cap has to be enforced while bytes arrive; one
  // with a length can be refused from its headers. Both ways must end in the same message.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    modrinth.answer_huge("/v2/huge", kMaxAnswerBytes + 1, chunked);
    EXPECT_EQ(outcome(modrinth_get(modrinth_address("/huge"))),
              "Modrinth sent an answer too large to read.");
    EXPECT_EQ(outcome(modrinth_post(modrinth_address("/huge"), json::object())),
              "Modrinth sent an answer too large to read.");
  }
  // Exactly at the cap the body is read (and then is no JSON).
  modrinth.answer_huge("/v2/full", kMaxAnswerBytes, false);
  EXPECT_EQ(outcome(modrinth_get(modrinth_address("/full"))), "error decoding response body");
  // One space more than the cap. Had this body been parsed, the outcome would be the decoding
  // error instead, so the message tells which check came first.
  curseforge.answer("/v1/huge", 200, std::string(kMaxAnswerBytes + 1, ' '));
  EXPECT_EQ(outcome(curseforge_get("https://api.curseforge.com/v1/huge", "k")),
            "CurseForge sent an answer too large to read.");
}

TEST_F(CatalogueRequests, SendWhatTheTableSays) {
  answer_everywhere("mods/files", 200, "{}");
  modrinth.answer("/v2/project/AbC/version", 200, "[]");
  // The parameters are passed raw and encoded by the client: brackets, quotes and commas must
  // arrive as percent escapes, in the order given here.
  ASSERT_TRUE(modrinth_get(modrinth_address("/project/AbC/version"),
                           {{"game_versions", "[\"1.20.1\"]"}, {"loaders", "[\"quilt\",\"fabric\"]"}}));
  // The keys are given as b, a but expected as a, b in the body below, since the json type sorts
  // its keys.
  ASSERT_TRUE(modrinth_post(modrinth_address("/mods/files"), json{{"b", {1, 2}}, {"a", "x y"}}));
  ASSERT_TRUE(curseforge_get("https://api.curseforge.com/v1/mods/files", "the-key", {{"q", "a b"}}));
  ASSERT_TRUE(curseforge_post("mods/files", json{{"fileIds", {7}}}, "the-key"));

  auto sent = modrinth.server().requests();
  // Stops the test here if the count is off, because the lines below index both entries. Two
  // requests for two calls also shows that nothing was sent twice.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target,
            "/v2/project/AbC/version?game_versions=%5B%221.20.1%22%5D"
            "&loaders=%5B%22quilt%22%2C%22fabric%22%5D");
  EXPECT_EQ(sent[0].header("Content-Type"), "");
  // The CurseForge key header must not turn up on a request to Modrinth.
  EXPECT_EQ(sent[0].header("x-api-key"), "");
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].target, "/v2/mods/files");
  EXPECT_EQ(sent[1].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[1].body, "{\"a\":\"x y\",\"b\":[1,2]}");

  auto cf = curseforge.server().requests();
  ASSERT_EQ(cf.size(), 2u);
  EXPECT_EQ(cf[0].method, "GET");
  // A space in a query value is sent as a plus sign, not as %20.
  EXPECT_EQ(cf[0].target, "/v1/mods/files?q=a+b");
  EXPECT_EQ(cf[0].header("x-api-key"), "the-key");
  EXPECT_EQ(cf[0].header("Accept"), "application/json");
  EXPECT_EQ(cf[1].method, "POST");
  EXPECT_EQ(cf[1].target, "/v1/mods/files");
  EXPECT_EQ(cf[1].header("x-api-key"), "the-key");
  EXPECT_EQ(cf[1].header("Accept"), "application/json");
  EXPECT_EQ(cf[1].header("Content-Type"), "application/json");
  EXPECT_EQ(cf[1].body, "{\"fileIds\":[7]}");
}

TEST_F(CatalogueRequests, UnreachableCataloguesSayWhichAndWhy) {
  // Drops the routes to the fakes made in SetUp, so that both hosts can be pointed at a dead port.
  net::clear_routes();
  // Nothing listens on port 1 of the loopback address.
  net::set_route("api.modrinth.com", 1);
  net::set_route("api.curseforge.com", 1);
  auto results = all_four("thing");
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_FALSE(results[i]);
    const std::string& message = results[i].error().message;
    // Only the start and the closing bracket are compared, because the reason between them comes
    // from the transport and its wording is not fixed here. Indexes below 2 are the Modrinth calls
    // of all_four.
    EXPECT_TRUE(message.starts_with(i < 2 ? "Couldn't reach Modrinth (error sending request"
                                          : "Couldn't reach CurseForge (error sending request"))
        << message;
    EXPECT_TRUE(message.ends_with(")")) << message;
  }
}

TEST(CurseForgeKey, ThisBuildHasNone) {
  EXPECT_EQ(curseforge_key().error().message,
            "CurseForge isn't available in this version of the launcher yet.");
  // The source is shared by the whole process, so the test puts nullptr back at its end; otherwise
  // later tests would find a key. The last check proves that nullptr brings back the failing
  // default.
  set_curseforge_key_source([] { return Result<std::string>("test-key"); });
  EXPECT_EQ(curseforge_key().value(), "test-key");
  set_curseforge_key_source(nullptr);
  EXPECT_FALSE(curseforge_key());
}

}  // namespace
}  // namespace cv::catalogue
