// The Xbox and game token chain against the fake sign-in services: exact
// requests, the refusals told as sentences, and what a successful chain reads.
#include "auth_fixture.hpp"
#include "base/digest.hpp"

namespace cv::test {
namespace {

class ChainTest : public AuthTest {
 protected:
  ChainTest() { services.route(); }
  // Routes are not part of this object and would stay for later tests. The body runs before
  // services is destroyed, so they are gone before the fake is.
  ~ChainTest() override { net::clear_routes(); }
  SignInServices services;
};

TEST_F(ChainTest, FourRequestsGiveACompleteAccount) {
  // The second argument is the refresh token. It has to come back unchanged in the account.
  auto account = auth::sign_in_chain(services.ms_access, "keep-me");
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->uuid, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(account->name, "Steve");
  EXPECT_EQ(account->xuid, "2535405290");
  EXPECT_EQ(account->refresh_token, "keep-me");
  EXPECT_EQ(account->mc_token, services.game_token);
  // Expiry is a point in Unix time, counted from the settable clock: 1,700,000,000 + 86,400 =
  // 1,700,086,400, one day on.
  EXPECT_EQ(account->mc_expires, unix_time + 86400);
  // Exactly one request to each step, so a hidden retry would fail here.
  for (const char* path : {"/user/authenticate", "/xsts/authorize",
                           "/authentication/login_with_xbox", "/minecraft/profile"})
    EXPECT_EQ(services.count(path), 1u) << path;
}

TEST_F(ChainTest, LifetimeAndPassThroughRules) {
  struct Case {
    const char* name;
    std::string login_extra;  // members added to the login answer
    std::uint64_t lifetime;
  } cases[] = {
      {"no expires_in", "", 86400},
      {"expires_in given", R"(,"expires_in":3600)", 3600},
      {"expires_in negative", R"(,"expires_in":-5)", 86400},
      {"expires_in text", R"(,"expires_in":"3600")", 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra member brings its own comma and goes in before the closing brace, which gives
    // {"access_token":"...","expires_in":3600}.
    services.login_answer = {200, R"({"access_token":")" + services.game_token + "\"" +
                                      c.login_extra + "}"};
    auto account = auth::sign_in_chain(services.ms_access, "");
    ASSERT_TRUE(account) << account.error().message;
    // A lifetime that is missing, negative or given as text doesn't fail the sign-in; it falls
    // back to 86400 seconds.
    EXPECT_EQ(account->mc_expires, unix_time + c.lifetime);
    EXPECT_EQ(account->refresh_token, "");
  }
}

TEST_F(ChainTest, AnEmptyXboxAnswerGoesOnWithAnEmptyToken) {
  // At this step an empty body with status 200 counts as an answer without a token. The login step
  // is stricter: there a 200 that isn't JSON ends the chain with a decoding error.
  services.user_answer = {200, ""};
  services.user_token = "";  // the XSTS request must then carry [""]
  auto account = auth::sign_in_chain(services.ms_access, "r");
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->name, "Steve");
}

TEST_F(ChainTest, RefusalsAreToldAsSentences) {
  // Left open on purpose: each case adds the code and the closing brace, as in
  // {"Identity":"0","XErr":2148916233}.
  const std::string xerr = R"({"Identity":"0","XErr":)";
  struct Case {
    const char* name;
    // A pointer to member picks the step that gives the bad answer; the other steps keep the
    // answers they start with.
    Answer SignInServices::*step;
    Answer answer;
    std::string message;
  } cases[] = {
      {"user token: no Xbox profile", &SignInServices::user_answer, {401, xerr + "2148916233}"},
       "This Microsoft account has no Xbox profile yet. Sign in once at https://www.xbox.com, "
       "then try again."},
      {"XSTS: no Xbox profile", &SignInServices::xsts_answer, {401, xerr + "2148916233}"},
       "This Microsoft account has no Xbox profile yet. Sign in once at https://www.xbox.com, "
       "then try again."},
      {"XSTS: banned country", &SignInServices::xsts_answer, {401, xerr + "2148916235}"},
       "Xbox Live isn't available in this account's country."},
      {"XSTS: adult verification", &SignInServices::xsts_answer, {401, xerr + "2148916236}"},
       "This account needs adult verification on https://www.xbox.com first."},
      {"XSTS: adult verification too", &SignInServices::xsts_answer, {401, xerr + "2148916237}"},
       "This account needs adult verification on https://www.xbox.com first."},
      {"XSTS: child account", &SignInServices::xsts_answer, {401, xerr + "2148916238}"},
       "This is a child account: an adult has to add it to a Microsoft family first."},
      {"XSTS: another XErr", &SignInServices::xsts_answer, {401, xerr + "2148916234}"},
       "Xbox sign-in failed (401 Unauthorized)."},
      {"XSTS: XErr as text", &SignInServices::xsts_answer, {401, xerr + "\"2148916233\"}"},
       "Xbox sign-in failed (401 Unauthorized)."},
      {"XSTS: negative XErr", &SignInServices::xsts_answer, {401, xerr + "-1}"},
       "Xbox sign-in failed (401 Unauthorized)."},
      {"XSTS: not JSON", &SignInServices::xsts_answer, {503, "<html>busy</html>"},
       "Xbox sign-in failed (503 Service Unavailable)."},
      {"login: app not approved", &SignInServices::login_answer,
       {403, R"({"errorMessage":"Invalid app registration"})"},
       "Minecraft turned this app ID away. New Azure apps need Mojang's approval first: apply "
       "at https://aka.ms/mce-reviewappid."},
      {"login: too many requests", &SignInServices::login_answer, {429, ""},
       "Minecraft sign-in failed (429 Too Many Requests)."},
      {"login: status without a phrase", &SignInServices::login_answer, {599, ""},
       "Minecraft sign-in failed (599 <unknown status code>)."},
      {"login: not JSON", &SignInServices::login_answer, {200, "token"},
       "error decoding response body"},
      {"profile: game not owned", &SignInServices::profile_answer,
       {404, R"({"error":"NOT_FOUND","errorMessage":"Not Found"})"},
       "This Microsoft account doesn't own Minecraft: Java Edition."},
      {"profile: unauthorized", &SignInServices::profile_answer, {401, ""},
       "Couldn't read the Minecraft profile (401 Unauthorized)."},
      {"profile: not JSON", &SignInServices::profile_answer, {200, "<p>"},
       "error decoding response body"},
  };
  // Only the known XErr codes, given as numbers, get a sentence of their own. Another code, a code
  // as text, a negative one or a body that isn't JSON falls back to the general message with the
  // HTTP status. So 2148916233 is told as a missing profile, while the same digits in quotes give
  // "401 Unauthorized".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so that a bad answer set in one doesn't linger in the next. Its
    // route() call points the hosts at it in place of the fixture's own.
    SignInServices fresh;
    fresh.route();
    fresh.*(c.step) = c.answer;
    auto account = auth::sign_in_chain(fresh.ms_access, "r");
    ASSERT_FALSE(account);
    EXPECT_EQ(account.error().message, c.message);
  }
}

TEST_F(ChainTest, UnreachableServicesNameTheServiceAndNoToken) {
  struct Case {
    const char* host;
    const char* prefix;
  } cases[] = {
      {"user.auth.xboxlive.com", "Couldn't reach Xbox Live ("},
      {"xsts.auth.xboxlive.com", "Couldn't reach Xbox Live ("},
      {"api.minecraftservices.com", "Couldn't reach Minecraft's servers ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // Undoes the dead route of the case before, so that just one host is out of reach and the
    // steps ahead of it succeed.
    services.route();
    net::set_route(c.host, 1);  // nothing listens there
    auto account = auth::sign_in_chain(services.ms_access, "r");
    ASSERT_FALSE(account);
    // Only the start is compared, because the text in the brackets tells the connection error,
    // which is not fixed here.
    EXPECT_TRUE(account.error().message.starts_with(c.prefix)) << account.error().message;
    EXPECT_EQ(account.error().message.find(services.ms_access), std::string::npos);
  }
}

TEST(XuidFromToken, ReadsTheClaimOfEitherBase64Alphabet) {
  auto jwt = [](const std::string& payload) { return SignInServices::jwt_with_payload(payload); };
  // ">>>???" encodes to "Pj4+Pz8/": both alphabets must read it.
  std::string standard = "h." + encode_base64(as_bytes(R"({"xuid":">>>???"})")) + ".s";
  std::string url_safe = standard;
  // Swaps just the two characters in which the alphabets differ; the "=" at the end of the payload
  // stays.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  struct Case {
    const char* name;
    std::string token;
    std::string xuid;
  } cases[] = {
      {"string claim", jwt(R"({"xuid":"2535405290"})"), "2535405290"},
      {"number claim", jwt(R"({"xuid":2535405290})"), "2535405290"},
      {"object claim", jwt(R"({"xuid":{"a":1}})"), R"({"a":1})"},
      {"standard alphabet, padded", standard, ">>>???"},
      {"url-safe alphabet", url_safe, ">>>???"},
      {"no second dot", "h." + encode_base64(as_bytes(R"({"xuid":"7"})")), "7"},
      {"no dot at all", "opaque-token", ""},
      {"character outside base64", "h.eyJ*.s", ""},
      {"payload not JSON", "h." + encode_base64(as_bytes("not json")) + ".s", ""},
      {"no claim", jwt(R"({"sub":"x"})"), ""},
  };
  // A text claim is returned as it is, and another JSON value as its JSON text, so the number
  // 2535405290 gives the same string as the quoted one. Without a second dot the rest of the token
  // is the payload. A token that can't be read, or that has no claim, gives an empty string and
  // not an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth::xuid_from_token(c.token), c.xuid);
  }
}

}  // namespace
}  // namespace cv::test
