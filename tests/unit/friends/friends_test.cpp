// The friends commands: what each input sends to the service, or that a bad
// id sends nothing, and replies and refusals passed on unchanged.
#include <gtest/gtest.h>

#include "friends/commands.hpp"
#include "friends/friends.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

using nlohmann::json;
using test::ServiceWorld;

// Checks the friends calls against a fake service: the request each input turns into, and the
// replies handed back. ServiceWorld holds the service, records what a call sent and can be told
// what to answer. The shared id mixes upper and lower case, so a test shows whether the case was
// kept or lowered.
const std::string kHex = "0123456789abcdef0123456789ABCDEF";

// Adding trims blanks, then sends exactly 32 hex digits as a uuid and anything else as a name, so
// 31 or 33 digits are a name. Removing is strict: it trims nothing, refuses dashes and lower-cases
// the id for the path. A DELETE has no body, so its expected text ends in the blank after the
// path.
TEST(Friends, EachInputSendsOneExactRequestOrNothing) {
  struct Case {
    const char* what;
    bool add;  // friend_add, else friend_remove
    std::string input;
    std::string sent;  // "METHOD /path body", or the refusal
  } cases[] = {
      {"a name with blanks", true, "  Alex \t", R"(POST /v1/friends {"name":"Alex"})"},
      {"Unicode blanks", true, "\u3000Alex\u00a0", R"(POST /v1/friends {"name":"Alex"})"},
      {"an empty name", true, "", R"(POST /v1/friends {"name":""})"},
      {"32 digits keep their case", true, " " + kHex + " ",
       R"(POST /v1/friends {"uuid":")" + kHex + R"("})"},
      {"31 digits", true, kHex.substr(1), R"(POST /v1/friends {"name":")" + kHex.substr(1) + R"("})"},
      {"33 digits", true, kHex + "a", R"(POST /v1/friends {"name":")" + kHex + R"(a"})"},
      {"one letter past f", true, "g" + kHex.substr(1),
       R"(POST /v1/friends {"name":"g)" + kHex.substr(1) + R"("})"},
      {"remove sends the id lower-cased", false, kHex,
       "DELETE /v1/friends/0123456789abcdef0123456789abcdef "},
      {"remove with dashes", false, "01234567-89ab-cdef-0123-456789abcdef",
       "That isn't a player ID."},
      {"remove with blanks", false, " " + kHex + " ", "That isn't a player ID."},
      {"remove nothing", false, "", "That isn't a player ID."},
  };
  ServiceWorld world;
  ASSERT_TRUE(friends::friends_get());  // signed in once; the rest reuse the token
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto send = [&] { return c.add ? friends::friend_add(c.input) : friends::friend_remove(c.input); };
    EXPECT_EQ(world.sent_by(send), c.sent);
  }
}

TEST(Friends, RepliesAndRefusalsArePassedOnUnchanged) {
  ServiceWorld world;
  // The fields "extra" and "note" are there to show that unknown content survives, both inside an
  // entry and at the top level.
  json lists = {{"friends", json::array({{{"uuid", "ab"}, {"name", "Alex"}, {"online", true},
                                          {"version", "Fabric 1.21.11"}, {"extra", {1, 2}}}})},
                {"incoming", json::array()},
                {"outgoing", json::array()},
                {"note", "kept"}};
  world.service.set_friends(ServiceWorld::kServiceUuid, lists);
  auto got = friends::friends_get();
  ASSERT_TRUE(got) << got.error().message;
  // Comparing as plain json ignores the order of keys. The check on the compact text further down
  // is the one that pins the order.
  EXPECT_EQ(json(*got), lists);
  // In the service's own order, whatever it is.
  const std::string written = R"({"outgoing":[],"friends":[{"version":"Fabric 1.21.11",)"
                              R"("uuid":"ab","online":true}],"incoming":[]})";
  world.service.answer("GET /v1/friends", {200, written});
  EXPECT_EQ(to_compact(friends::friends_get().value()), written);

  world.service.answer("POST /v1/friends", {404, R"({"error":"No player by that name."})"});
  auto refused = friends::friend_add("Nobody");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "No player by that name.");
}

TEST(PlayerId, ExactlyThirtyTwoHexDigitsLowerCased) {
  EXPECT_EQ(friends::check_player_id(kHex).value(), "0123456789abcdef0123456789abcdef");
  // The last one is 30 digits and a two-byte letter, 32 bytes in all, so a check of the length
  // alone would let it through.
  for (std::string bad : {kHex.substr(1), kHex + "0", "z" + kHex.substr(1), kHex.substr(2) + "\xC3\xA9"})
    EXPECT_EQ(friends::check_player_id(bad).error().message, "That isn't a player ID.") << bad;
}

}  // namespace
}  // namespace cv
