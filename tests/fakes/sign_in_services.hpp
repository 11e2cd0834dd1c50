#pragma once
// A fake of the sign-in services over HTTPS at their real names: Microsoft's
// device-code and token endpoints, Xbox user authentication and XSTS, and the
// game services' login, profile and player certificates (fakes/player_keys). Each endpoint checks the exact request
// body (and the headers the exchange needs) and answers 400 with
// {"error":"unexpected request"} when they differ. Answers are set per
// endpoint; the token endpoint answers from a queue whose last entry repeats.
// Like the real service, Microsoft's endpoints refuse a request whose client
// id is empty or not kTestClientId; while a fake exists the launcher sends
// kTestClientId.
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "fakes/fake_server.hpp"
#include "platform/secret_store.hpp"

namespace cv::test {

// The application id the tests sign in with.
inline constexpr const char* kTestClientId = "00000000-0000-4000-8000-0000c0ffee00";

struct Answer {
  int status = 200;
  std::string body;
};

class SignInServices {
 public:
  SignInServices();
  ~SignInServices();
  SignInServices(const SignInServices&) = delete;
  SignInServices& operator=(const SignInServices&) = delete;
  void route() const { server_.route(); }

  // What the launcher is expected to send.
  std::string device_code = "dev-code-1";
  std::string ms_access = "ms-access-1";   // the token the grant hands out
  std::string refresh_token = "ms-refresh-1";  // expected in a renewal
  std::string user_token = "xbl-user-token";
  std::string xsts_token = "xsts-token";
  std::string user_hash = "uhs-42";
  std::string game_token;  // a JSON Web Token with xuid "2535405290"

  // Token endpoint answers, served in order; the last one repeats.
  void queue_token(Answer answer);
  static Answer pending();
  static Answer slow_down();
  static Answer declined();
  static Answer expired();
  Answer grant(std::string refresh = "ms-refresh-new") const;

  Answer device_answer;  // default: a complete device code
  Answer user_answer, xsts_answer, login_answer, profile_answer;  // defaults: a working chain
  // Runs inside the profile request, before it is answered.
  std::function<void()> on_profile;

  std::size_t count(const std::string& path) const { return server_.count(path); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  static std::string jwt_with_payload(const std::string& payload_json);

 private:
  void answer(httplib::Response& response, const Answer& a) const;

  std::string previous_client_id_;
  mutable std::mutex lock_;
  std::deque<Answer> token_answers_;
  // Last: it stops serving before the tables its answers read are gone.
  FakeServer server_;
};

// An in-memory secret store; with answers false it acts as if none runs.
struct FakeSecrets {
  bool answers = true;
  std::map<std::string, std::string> kept;
};
// Installs a store backed by secrets for the rest of the test process.
void use_fake_secret_store(std::shared_ptr<FakeSecrets> secrets);

}  // namespace cv::test
