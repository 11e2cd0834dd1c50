// The playing account: kept while its game token has more than ten minutes,
// else renewed through the refresh token and put back without undoing what
// changed in the book meanwhile.
#include "auth/commands.hpp"
#include "auth_fixture.hpp"

namespace cv::test {
namespace {

// The uuid the fake profile answer carries: an account stored as "u1" or "u2" and then renewed
// leaves the book selected on this value. It also marks the stored record as the same person in
// the tests that save it under this uuid.
constexpr const char* kSteve = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kToken = "/consumers/oauth2/v2.0/token";
constexpr const char* kExpiredSignIn =
    "Your Microsoft sign-in has expired. Sign out of the account (top right) and add it again.";

// Puts the fake sign-in services behind the network routes before each test. The fake has to know
// which refresh token to expect, and records made by account() hold "refresh-" followed by their
// uuid, so the constructor builds the same text for kSteve. The one queued token answer serves
// several renewals in a test, because the last answer in the queue repeats.
class FreshAccountTest : public AuthTest {
 protected:
  FreshAccountTest() {
    services.route();
    services.refresh_token = "refresh-" + std::string(kSteve);
    services.queue_token(services.grant("ms-refresh-new"));
  }
  // The routes live outside the fixture. The destructor body runs before the services member is
  // destroyed, so no route is left pointing at a fake that is gone.
  ~FreshAccountTest() override { net::clear_routes(); }
  SignInServices services;
};

TEST_F(FreshAccountTest, AnEmptyBookAsksForAnAccountWithoutARequest) {
  auto got = auth::fresh_account();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message,
            "Add your Microsoft account (the account button at the top right) before playing.");
  // The empty book is noticed before anything is sent, although a token answer is waiting in the
  // queue.
  EXPECT_TRUE(services.requests().empty());
}

TEST_F(FreshAccountTest, RenewsAtTenMinutesLeftAndNotBefore) {
  // The limit is inclusive on the renewing side: 601 seconds left keeps the token, exactly 600
  // renews it. An expiry of 0 lies far in the past and is treated like any other token that is
  // due.
  struct Case {
    std::uint64_t expires;
    bool renewed;
  } cases[] = {
      {unix_time + 601, false}, {unix_time + 600, true}, {unix_time + 1, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    // A new fake for each case starts its request list at zero, and its route() takes the traffic
    // over from the fixture's services.
    SignInServices fresh;
    fresh.route();
    fresh.refresh_token = services.refresh_token;
    fresh.queue_token(fresh.grant("ms-refresh-new"));
    // The stored name differs from the "Steve" of the profile answer, so the name alone shows
    // whether the record was renewed.
    auto stored = account(kSteve, "OldName", c.expires);
    ASSERT_TRUE(auth::save_book({kSteve, {stored}}));
    // The raw bytes are compared, not the parsed records, so a token that is still good must leave
    // the file itself unchanged.
    const std::string before = read_raw(auth::accounts_path());

    auto got = auth::fresh_account();
    ASSERT_TRUE(got) << got.error().message;
    if (!c.renewed) {
      EXPECT_EQ(record_to_json(*got), record_to_json(stored));
      EXPECT_TRUE(fresh.requests().empty());
      EXPECT_EQ(read_raw(auth::accounts_path()), before);
      continue;
    }
    EXPECT_EQ(got->name, "Steve");
    // The new expiry counts from the test clock, one day of 86400 seconds, and not from the old
    // expiry.
    EXPECT_EQ(got->mc_expires, unix_time + 86400);
    EXPECT_EQ(got->refresh_token, "ms-refresh-new");
    EXPECT_EQ(fresh.count(kToken), 1u);  // the fake checks the renewal's exact form
    EXPECT_EQ(record_to_json(auth::load_book().accounts.at(0)), record_to_json(*got));
  }
}

TEST_F(FreshAccountTest, ChoosesTheSelectedElseTheFirstAndRenewsItInPlace) {
  struct Case {
    const char* name;
    std::string selected;
    std::vector<std::string> names_after;
  } cases[] = {
      {"selected second of three", "u2", {"A", "Steve", "C"}},
      {"nothing selected", "", {"Steve", "B", "C"}},
      {"selected account is gone", "gone", {"Steve", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called without an expiry, account() gives a record that is already due, so each case here
    // goes through a renewal.
    auth::Book book{c.selected, {account("u1", "A"), account("u2", "B"), account("u3", "C")}};
    // Mirrors the choice under test: "u2" is at index 1, while an empty selection and the unknown
    // "gone" both fall back to index 0. The fake is then told to expect that account's refresh
    // token.
    std::size_t renewed_at = c.selected == "u2" ? 1 : 0;
    services.refresh_token = book.accounts[renewed_at].refresh_token;
    ASSERT_TRUE(auth::save_book(book));
    auto got = auth::fresh_account();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(names(), c.names_after);
    // The selection moves to the renewed account even when it was empty or named no stored account
    // before.
    EXPECT_EQ(auth::load_book().selected, kSteve);
  }
}

TEST_F(FreshAccountTest, TheRefreshTokenIsKeptUnlessANewOneComes) {
  // A renewal answer may leave the refresh token out. Both a missing and an empty one keep the old
  // token, since storing the empty text would make the next renewal impossible.
  struct Case {
    const char* name;
    std::string answer;
    std::string kept;
  } cases[] = {
      {"none", R"({"access_token":"ms-access-1"})", "refresh-" + std::string(kSteve)},
      {"empty", R"({"access_token":"ms-access-1","refresh_token":""})",
       "refresh-" + std::string(kSteve)},
      {"new", R"({"access_token":"ms-access-1","refresh_token":"R2"})", "R2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInServices fresh;
    fresh.route();
    fresh.refresh_token = services.refresh_token;
    fresh.queue_token({200, c.answer});
    ASSERT_TRUE(auth::save_book({kSteve, {account(kSteve, "Steve")}}));
    auto got = auth::fresh_account();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->refresh_token, c.kept);
    EXPECT_EQ(auth::load_book().accounts.at(0).refresh_token, c.kept);
  }
}

TEST_F(FreshAccountTest, FailuresLeaveTheBookAsItWas) {
  // An answer that parses but is no object counts as an expired sign-in, while one that does not
  // parse at all reports the decoding error. In the last case the token step succeeds and the
  // profile step fails.
  struct Case {
    const char* name;
    Answer token;
    Answer profile;
    std::string message;
  } cases[] = {
      {"refresh refused", {400, R"({"error":"invalid_grant","error_description":"AADSTS70000"})"},
       {200, "{}"}, kExpiredSignIn},
      {"answer not an object", {200, R"("token")"}, {200, "{}"}, kExpiredSignIn},
      {"answer not JSON", {200, "<html>"}, {200, "{}"}, "error decoding response body"},
      {"game not owned", {}, {404, ""},
       "This Microsoft account doesn't own Minecraft: Java Edition."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInServices fresh;
    fresh.route();
    fresh.refresh_token = services.refresh_token;
    // An empty body stands for "let this step succeed" and is replaced by a proper grant. In the
    // same way a profile of status 200 in the table is not served; the fake keeps its own profile
    // answer.
    fresh.queue_token(c.token.body.empty() ? fresh.grant() : c.token);
    if (c.profile.status != 200) fresh.profile_answer = c.profile;
    ASSERT_TRUE(auth::save_book({kSteve, {account(kSteve, "Steve")}}));
    const std::string before = read_raw(auth::accounts_path());
    auto got = auth::fresh_account();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(read_raw(auth::accounts_path()), before);
  }
  ASSERT_TRUE(auth::save_book({kSteve, {account(kSteve, "Steve")}}));
  // Nothing listens on port 1, so the connection fails before any answer.
  net::set_route("login.microsoftonline.com", 1);
  auto unreachable = auth::fresh_account();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().message.starts_with("Couldn't reach Microsoft ("));
  // Stored refresh tokens begin with "refresh-", so this shows that the failure text does not
  // carry the token to the screen.
  EXPECT_EQ(unreachable.error().message.find("refresh-"), std::string::npos);
}

TEST_F(FreshAccountTest, WithoutAnApplicationIdOnlyARenewalIsRefused) {
  struct Case {
    std::uint64_t expires;
    std::string reply;  // the name, or the failure
  } cases[] = {
      {unix_time + 601, "OldName"},
      {unix_time + 600,
       "This build of the launcher has no Microsoft application id, so it can't sign you in."},
  };
  // The setter hands back the id it replaces, which is put back at the end because the setting
  // outlasts this test.
  std::string kept = auth::set_oauth_client_id("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    ASSERT_TRUE(auth::save_book({kSteve, {account(kSteve, "OldName", c.expires)}}));
    const std::string before = read_raw(auth::accounts_path());
    // With 601 seconds left the stored account is returned and the id is not needed. At 600 the
    // renewal is refused before a request goes out.
    auto got = auth::fresh_account();
    EXPECT_EQ(got ? got->name : got.error().message, c.reply);
    EXPECT_TRUE(services.requests().empty());
    EXPECT_EQ(read_raw(auth::accounts_path()), before);
  }
  auth::set_oauth_client_id(kept);
}

TEST_F(FreshAccountTest, ChangesMadeDuringARenewalStay) {
  // Each change runs while the fake answers the profile request, after fresh_account has read the
  // book and before it stores the result. The renewal must therefore work on the book as it is
  // then: a removed account is not added again, and a newer selection wins over the renewed
  // account.
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string selected_after;
    std::vector<std::string> names_after;
  } cases[] = {
      {"the account is removed", [] { ASSERT_TRUE(auth::remove_account(kSteve)); }, "u2", {"B"}},
      {"another account is selected", [] { ASSERT_TRUE(auth::select_account("u2")); }, "u2",
       {"Steve", "B"}},
      {"another sign-in is stored",
       [] {
         auto book = auth::load_book();
         book.accounts.push_back(account("u3", "C"));
         book.selected = "u3";
         ASSERT_TRUE(auth::save_book(book));
       },
       "u3", {"Steve", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.on_profile = c.meanwhile;
    ASSERT_TRUE(auth::save_book({kSteve, {account(kSteve, "OldSteve"), account("u2", "B")}}));
    auto got = auth::fresh_account();
    // Even when the account was removed meanwhile, the caller still gets the renewed record and
    // can play with it; only the book goes without it.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->name, "Steve");
    EXPECT_EQ(auth::load_book().selected, c.selected_after);
    EXPECT_EQ(names(), c.names_after);
  }
}

}  // namespace
}  // namespace cv::test
