// The party commands: what each command and its arguments send to the
// service, refusals that send nothing, and replies and refusals passed on.
#include <gtest/gtest.h>

#include <functional>

#include "party/commands.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

using nlohmann::json;
using test::ServiceWorld;

// Upper case on purpose, so that the lower-casing shows in the request that goes out.
const std::string kId = "AB12CD34AB12CD34AB12CD34AB12CD34";

// Texts are trimmed, the wide space U+3000 included, and blank ones are still sent, as empty
// strings. Ids are checked but not trimmed: a player id needs 32 characters without dashes, a
// party id exactly 12, lower-case letters and digits. A bad id sends nothing and gives the refusal
// text instead. Body keys go out in alphabetical order, so "server" comes before "share" although
// the arguments run the other way.
TEST(Party, EachCommandSendsOneExactRequestOrNothing) {
  struct Case {
    const char* what;
    std::function<Result<ordered_json>()> run;
    std::string sent;  // "METHOD /path body", or the refusal
  } cases[] = {
      {"get", [] { return party::party_get(); }, "GET /v1/party "},
      {"create, texts trimmed",
       [] { return party::party_set(true, "  Friday night\u3000", " SH0001 ", "\tplay.example.net "); },
       R"(POST /v1/party {"label":"Friday night","server":"play.example.net","share":"SH0001"})"},
      {"change, blanks become empty",
       [] { return party::party_set(false, "   ", "", " "); },
       R"(PUT /v1/party {"label":"","server":"","share":""})"},
      {"invite lower-cases the id", [] { return party::party_invite(kId); },
       R"(POST /v1/party/invite {"uuid":"ab12cd34ab12cd34ab12cd34ab12cd34"})"},
      {"remove", [] { return party::party_remove("ab12cd34ab12cd34ab12cd34ab12cd34"); },
       R"(POST /v1/party/remove {"uuid":"ab12cd34ab12cd34ab12cd34ab12cd34"})"},
      {"invite with dashes", [] { return party::party_invite("ab12cd34-ab12-cd34-ab12-cd34ab12cd34"); },
       "That isn't a player ID."},
      {"remove with blanks", [] { return party::party_remove(" " + kId); }, "That isn't a player ID."},
      {"join", [] { return party::party_answer("abc123def456", true); },
       R"(POST /v1/party/join {"party":"abc123def456"})"},
      {"decline, same body", [] { return party::party_answer("abc123def456", false); },
       R"(POST /v1/party/decline {"party":"abc123def456"})"},
      {"11 characters", [] { return party::party_answer("abc123def45", true); },
       "That party isn't there any more."},
      {"13 characters", [] { return party::party_answer("abc123def4567", true); },
       "That party isn't there any more."},
      {"an upper-case letter", [] { return party::party_answer("Abc123def456", true); },
       "That party isn't there any more."},
      {"a dash", [] { return party::party_answer("abc123-ef456", false); },
       "That party isn't there any more."},
      {"not trimmed", [] { return party::party_answer(" abc123def45", true); },
       "That party isn't there any more."},
      {"ready", [] { return party::party_ready(true); }, R"(POST /v1/party/ready {"ready":true})"},
      {"not ready", [] { return party::party_ready(false); },
       R"(POST /v1/party/ready {"ready":false})"},
      {"start, no body", [] { return party::party_start(); }, "POST /v1/party/start "},
      {"leave, no body", [] { return party::party_leave(); }, "POST /v1/party/leave "},
  };
  ServiceWorld world;
  // Without this, the sign-in would add its own requests to those of the first case.
  ASSERT_TRUE(party::party_get());  // signed in once; the rest reuse the token
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A request without a body still ends in the space that follows its path, hence "GET /v1/party
    // ".
    EXPECT_EQ(world.sent_by(c.run), c.sent);
    // After a refusal this is still the request of an earlier case, as nothing new was sent.
    auto last = world.service.requests().back();
    if (last.body.empty()) {
      // A request without a body must not announce a type for one.
      EXPECT_EQ(last.header("Content-Type"), "");
    }
  }
}

// Uses the fake service's own behaviour first, where a party that was just made reads back the
// same, then sets answers by hand to cover replies the launcher has no special knowledge of.
TEST(Party, RepliesAndRefusalsArePassedOnUnchanged) {
  ServiceWorld world;
  auto made = party::party_set(true, "Night", "SH0001", "");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ((*made)["party"]["label"], "Night");
  EXPECT_EQ((*made)["party"]["members"][0]["name"], "Steve");
  EXPECT_EQ((*made)["now"], 1'700'000'000'000);
  auto again = party::party_get();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);

  // Holds a null, a partial invite and an unknown key. Comparing the compact text shows that
  // nothing is dropped, filled in or put in another order.
  const std::string odd = R"({"party":null,"now":5,"invites":[{"party":"x"}],"extra":[1,2]})";
  world.service.answer("GET /v1/party", {200, odd});
  auto answered = party::party_get();
  ASSERT_TRUE(answered);
  EXPECT_EQ(to_compact(*answered), odd);
  // When a refusal carries an "error" text, that text becomes the message as it stands.
  world.service.answer("POST /v1/party/start", {403, R"({"error":"Only the leader can start."})"});
  EXPECT_EQ(party::party_start().error().message, "Only the leader can start.");
  // This body isn't JSON, so there is no text to pass on and the message falls back to the status
  // code.
  world.service.answer("POST /v1/party/leave", {502, "bad gateway"});
  EXPECT_EQ(party::party_leave().error().message, "The Corvane service said no (HTTP 502).");
}

}  // namespace
}  // namespace cv
