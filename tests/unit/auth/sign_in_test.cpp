// Device-code sign-in: the start request, the poll's timing, answers and
// cancels (with an injected clock and sleep), and how the account is stored.
#include "auth/commands.hpp"
#include "auth_fixture.hpp"
#include "base/text.hpp"
#include "support/events.hpp"

namespace cv::test {
namespace {

constexpr const char* kSteve = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kToken = "/consumers/oauth2/v2.0/token";

// Runs the poll against the fake services with the fixture's clock and sleep. The waits are
// collected in sleeps, and during_sleep lets a test act in the middle of a wait. The poll() helper
// defaults to 5 seconds between requests and a lifetime of 900.
class SignInTest : public AuthTest {
 protected:
  SignInTest() { services.route(); }
  ~SignInTest() override { net::clear_routes(); }
  Result<ordered_json> poll(std::uint64_t interval = 5, std::uint64_t expires_in = 900) {
    return auth::login_poll(services.device_code, interval, expires_in);
  }
  SignInServices services;
};

TEST_F(SignInTest, PollsThroughPendingAndSlowDownToAStoredSelectedAccount) {
  services.queue_token(SignInServices::pending());  // carries a description: not shown
  services.queue_token(SignInServices::slow_down());
  services.queue_token(SignInServices::slow_down());
  services.queue_token(SignInServices::pending());
  services.queue_token(services.grant("ms-refresh-new"));
  // Another account is stored and selected beforehand, to show that a sign-in adds to the book and
  // takes the selection over.
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));

  auto reply = poll();
  ASSERT_TRUE(reply) << reply.error().message;
  // The reply lists the accounts in book order with uuid, name and selection only; the tokens stay
  // in the book.
  EXPECT_EQ(reply->dump(), std::string(R"([{"uuid":"u1","name":"Alex","selected":false},)") +
                               R"({"uuid":")" + kSteve + R"(","name":"Steve","selected":true}])");
  // The poll sleeps before each request, so five answers need five sleeps. Each slow_down adds 5
  // seconds for good: 5 before the first pending, 5 before the first slow_down, 10 before the
  // second, then 15 before the last pending and 15 before the grant. A pending answer leaves the
  // interval alone.
  EXPECT_EQ(sleeps, (std::vector<long>{5, 5, 10, 15, 15}));
  EXPECT_EQ(services.count(kToken), 5u);
  auto book = auth::load_book();
  EXPECT_EQ(book.selected, kSteve);
  EXPECT_EQ(book.accounts.back().refresh_token, "ms-refresh-new");
  EXPECT_EQ(book.accounts.back().mc_token, services.game_token);
}

TEST_F(SignInTest, IntervalAndLifetimeAreKeptInBounds) {
  services.queue_token(SignInServices::pending());
  // The interval is held between 1 and 30 seconds and the lifetime between 60 and 1800. A request
  // at the deadline itself is still sent: 1800 / 30 gives 60 requests. With 7 seconds the eighth
  // request comes at 56, and a ninth at 63 would be past the deadline of 60.
  struct Case {
    std::uint64_t interval, expires_in;
    long first_sleep;
    std::size_t requests;  // before the deadline passes
  } cases[] = {
      {0, 60, 1, 60},      // every second for a minute
      {100, 10, 30, 2},    // 30 s apart, a deadline of 60 s: requests at 30 and 60
      {30, 5000, 30, 60},  // a deadline of 1800 s
      {7, 0, 7, 8},        // 0 counts as 60
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + " " + std::to_string(c.expires_in));
    SignInServices fresh;
    fresh.route();
    fresh.queue_token(SignInServices::pending());
    // The list is shared by the cases, and the check on its front needs this case's first wait.
    sleeps.clear();
    auto reply = auth::login_poll(fresh.device_code, c.interval, c.expires_in);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "The code expired. Close this and try again.");
    EXPECT_EQ(sleeps.front(), c.first_sleep);
    EXPECT_EQ(fresh.count(kToken), c.requests);
  }
}

TEST_F(SignInTest, AnswersThatEndThePoll) {
  // Known error codes get a fixed sentence. Otherwise the first line of the description is shown,
  // trimmed of Unicode space and cut with an ellipsis when it is too long, even if the error code
  // is missing. Without a description, or with an answer of the wrong shape, the general sentence
  // is used. An access token that is a number is such an answer and ends the poll, although its
  // status is 200.
  struct Case {
    const char* name;
    Answer answer;
    std::string message;
  } cases[] = {
      {"declined", SignInServices::declined(), "Sign-in was declined."},
      {"expired", SignInServices::expired(), "The code expired. Close this and try again."},
      {"other error with a description",
       {400,
        "{\"error\":\"invalid_client\",\"error_description\":"
        "\" \\u00a0AADSTS7000218: The body must hold a secret. \\r\\nTrace ID: 9\"}"},
       "AADSTS7000218: The body must hold a secret."},
      {"description without error", {400, R"({"error_description":"Bad code\nmore"})"}, "Bad code"},
      {"a first line without end",
       {400, R"({"error_description":")" + std::string(5000, 'x') + R"("})"},
       std::string(kExcerptLineCharacters, 'x') + "\xE2\x80\xA6"},
      {"nothing known", {400, "{}"}, "Microsoft sign-in failed."},
      {"not an object", {200, "[1]"}, "Microsoft sign-in failed."},
      {"token that is no text", {200, R"({"access_token":5})"}, "Microsoft sign-in failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInServices fresh;
    fresh.route();
    fresh.queue_token(c.answer);
    auto reply = auth::login_poll(fresh.device_code, 5, 900);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.message);
    // The test starts without an accounts file, so a failed sign-in must not even create an empty
    // one.
    EXPECT_FALSE(std::filesystem::exists(auth::accounts_path()));
  }
}

TEST_F(SignInTest, NetworkDropsAndUnreadableAnswersOnlyWait) {
  net::set_route("login.microsoftonline.com", 1);  // nothing listens there
  // The wait is recorded before this hook runs, so the size is 3 during the third sleep. The
  // requests after sleeps one and two find nobody, the one after the third gets the 502 page, and
  // the one after the fourth gets the grant: four sleeps, but just two requests reach the fake.
  during_sleep = [&] {
    if (sleeps.size() == 3) services.route();
  };
  services.queue_token({502, "<html>Bad gateway</html>"});
  services.queue_token(services.grant());
  auto reply = poll();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(sleeps.size(), 4u);
  EXPECT_EQ(services.count(kToken), 2u);
}

TEST_F(SignInTest, CancelAndANewStartEndAWaitingPoll) {
  for (bool by_start : {false, true}) {
    SCOPED_TRACE(by_start ? "login_start" : "login_cancel");
    SignInServices fresh;
    fresh.route();
    // A grant is ready, so a poll that overlooked the cancel would sign in and store an account.
    fresh.queue_token(fresh.grant());
    during_sleep = [&] {
      if (by_start)
        ASSERT_TRUE(auth::login_start());
      else
        ASSERT_TRUE(auth::login_cancel());
    };
    auto reply = auth::login_poll(fresh.device_code, 5, 900);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "cancelled");
    // The cancel is noticed after the sleep and before the next request, so the device code is
    // never exchanged.
    EXPECT_EQ(fresh.count(kToken), 0u);
    EXPECT_FALSE(std::filesystem::exists(auth::accounts_path()));
  }
  // A poll started after the cancel is not affected by it.
  during_sleep = nullptr;
  // The fakes made in the loop are gone by now, so the routes go back to the fixture's own
  // services.
  services.route();
  services.queue_token(services.grant());
  EXPECT_TRUE(poll());
}

// A page that starts while the wait runs asks login_running for the code to
// show, and learns the wait's end from the "login" event.
TEST_F(SignInTest, AWaitOnTheStartedCodeIsShownUntilItEndsAndItsEndIsSent) {
  // The answer is queued through a function because each case makes its own fake, and the grant
  // has to come from that one.
  struct Case {
    const char* name;
    std::function<void(SignInServices&)> answer;
    bool cancel;  // during the first sleep
    const char* event;  // the "login" payload's key
  };
  const Case cases[] = {
      {"granted", [](SignInServices& s) { s.queue_token(s.grant()); }, false, "accounts"},
      {"declined", [](SignInServices& s) { s.queue_token(SignInServices::declined()); }, false, "error"},
      {"cancelled", [](SignInServices& s) { s.queue_token(s.grant()); }, true, "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInServices fresh;
    fresh.route();
    c.answer(fresh);
    EventRecorder events;
    auto code = auth::login_start();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(auth::login_running()->dump(), "null");  // started, but nothing waits yet
    std::vector<std::string> shown;
    // Looks at the running wait twice within one sleep. After a cancel the second look must
    // already be "null", before the poll has woken up and returned.
    during_sleep = [&] {
      shown.push_back(auth::login_running()->dump());
      if (c.cancel) {
        ASSERT_TRUE(auth::login_cancel());
      }
      shown.push_back(auth::login_running()->dump());
    };
    auto reply = auth::login_poll(code->device_code, code->interval, code->expires_in);
    during_sleep = nullptr;
    // Two looks mean exactly one sleep, so each case ended with its first answer or with the
    // cancel.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], record_to_json(*code).dump());
    EXPECT_EQ(shown[1], c.cancel ? "null" : shown[0]);
    EXPECT_EQ(auth::login_running()->dump(), "null");
    auto ended = events.payloads("login");
    // One event per wait, however it ends. Its payload repeats what login_poll returned, either
    // the account list or the error text, so a page that did not start the wait learns the same
    // result.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].contains(c.event)) << ended[0].dump();
    if (reply) EXPECT_EQ(ended[0]["accounts"], *reply);
    else EXPECT_EQ(ended[0]["error"], reply.error().message);
  }
  // A wait on a code this launcher did not hand out is nobody's dialog.
  EventRecorder events;
  services.route();
  services.queue_token(SignInServices::declined());
  // The poll itself still runs with such a code, but it neither shows up as running nor sends a
  // "login" event.
  during_sleep = [&] { EXPECT_EQ(auth::login_running()->dump(), "null"); };
  EXPECT_FALSE(auth::login_poll("not-started", 5, 900));
  EXPECT_TRUE(events.payloads("login").empty());
}

// Unlike a renewal, which keeps the account's place, a sign-in removes the old entry for the uuid
// and appends the new one: "OldSteve" at index 0 becomes "Steve" after "Alex".
TEST_F(SignInTest, SigningInAgainReplacesTheEntryAtTheEnd) {
  ASSERT_TRUE(auth::save_book({"u1", {account(kSteve, "OldSteve"), account("u1", "Alex")}}));
  services.queue_token(services.grant());
  ASSERT_TRUE(poll());
  EXPECT_EQ(names(), (std::vector<std::string>{"Alex", "Steve"}));
  EXPECT_EQ(auth::load_book().selected, kSteve);
}

TEST_F(SignInTest, AChainFailureStoresNothing) {
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
  const std::string before = read_raw(auth::accounts_path());
  // The token is granted but the later profile step answers 404, so the failure comes after the
  // poll itself has succeeded.
  services.profile_answer = {404, ""};
  services.queue_token(services.grant());
  auto reply = poll();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "This Microsoft account doesn't own Minecraft: Java Edition.");
  EXPECT_EQ(read_raw(auth::accounts_path()), before);
}

TEST_F(SignInTest, AnUnreachableKeyringWithABookThatDoesNotOpenStoresNothing) {
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
  const std::string before = read_raw(auth::accounts_path());
  // Switched off only after the book was saved, since saving needs the keyring. The poll then has
  // a new account but cannot open the book, and must refuse: writing a book with just the new
  // account would lose Alex.
  secrets->answers = false;
  services.queue_token(services.grant());
  auto reply = poll();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "The keyring can't be reached, so the saved accounts can't be opened. Unlock the "
            "keyring and try again.");
  EXPECT_EQ(read_raw(auth::accounts_path()), before);
}

TEST_F(SignInTest, StartAnswersTheDeviceCodeOrMicrosoftsSentence) {
  // A field that is missing, negative or of the wrong type falls back by itself: texts become
  // empty, the interval 5 and the lifetime 900. An answer of 200 that is no object therefore still
  // counts as a start, with defaults throughout, while a body that is not JSON is a failure.
  struct Case {
    const char* name;
    Answer answer;
    std::string reply;  // the DeviceCode as JSON, or the failure
  } cases[] = {
      {"complete", services.device_answer,
       R"({"user_code":"ABCD-EFGH","verification_uri":"https://www.microsoft.com/link",)"
       R"("device_code":"dev-code-1","interval":5,"expires_in":900})"},
      {"defaults",
       {200, R"({"interval":-1,"expires_in":"9","user_code":7})"},
       R"({"user_code":"","verification_uri":"","device_code":"","interval":5,"expires_in":900})"},
      {"not an object",
       {200, "[]"},
       R"({"user_code":"","verification_uri":"","device_code":"","interval":5,"expires_in":900})"},
      {"refused",
       {400,
        R"({"error":"invalid_client","error_description":"  AADSTS700016: no app.\r\nTrace"})"},
       "AADSTS700016: no app."},
      {"not JSON", {500, "oops"}, "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "complete" case copied the fake's own answer when the table was built, so replacing it
    // here does not change that case.
    services.device_answer = c.answer;
    auto reply = auth::login_start();
    EXPECT_EQ(reply ? write_value(*reply).dump() : reply.error().message, c.reply);
  }
  net::set_route("login.microsoftonline.com", 1);
  auto unreachable = auth::login_start();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().message.starts_with("Couldn't reach Microsoft ("));
}

TEST_F(SignInTest, TheApplicationIdDecidesWhatIsSent) {
  services.queue_token(services.grant());
  struct Case {
    const char* name;
    std::string id;
    std::string reply;  // of login_start and of login_poll
    // Without an id both calls stop before the network. With an unknown id each sends one request,
    // which makes two, and the poll ends at its first refusal although a grant is queued.
    std::size_t requests;
  } cases[] = {
      {"none in this build", "",
       "This build of the launcher has no Microsoft application id, so it can't sign you in.", 0},
      // Its first line is the sentence, quoted up to a word and past the
      // directory's name, which sends the player to the accounts.
      {"one Microsoft does not know", "c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb",
       "AADSTS700016: Application with identifier 'c36a9fb6-4f2a-41ff-90bd-ae7cc92031eb' was not "
       "found in the directory 'Microsoft Accounts'. This can happen if the application has not "
       "been installed by the administrator of the tenant or consented to by any user in the "
       "tenant. You may have sent your\xE2\x80\xA6",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInServices fresh;
    fresh.route();
    fresh.queue_token(fresh.grant());
    std::string kept = auth::set_oauth_client_id(c.id);
    auto started = auth::login_start();
    auto polled = auth::login_poll(fresh.device_code, 5, 900);
    // Put back before the checks, because a failed ASSERT leaves the test at once and the tests
    // after it would run with the wrong id.
    auth::set_oauth_client_id(kept);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, c.reply);
    ASSERT_FALSE(polled);
    EXPECT_EQ(polled.error().message, c.reply);
    EXPECT_EQ(fresh.requests().size(), c.requests);
    EXPECT_FALSE(std::filesystem::exists(auth::accounts_path()));
  }
  // The test id signs in.
  services.route();
  EXPECT_TRUE(auth::login_start());
  EXPECT_TRUE(poll());
}

// The carriage return before the line feed goes with the trimming. Ideographic and no-break spaces
// are trimmed at the ends, while the space between words stays. An empty first line gives an empty
// text; the search does not move on to the next line.
TEST(FirstLine, StopsAtTheFirstLineFeedAndTrimsUnicodeSpace) {
  EXPECT_EQ(auth::first_line("one\r\ntwo"), "one");
  EXPECT_EQ(auth::first_line("\xE3\x80\x80 one two\t\xC2\xA0"), "one two");
  EXPECT_EQ(auth::first_line("\ntwo"), "");
  EXPECT_EQ(auth::first_line("only"), "only");
}

}  // namespace
}  // namespace cv::test
