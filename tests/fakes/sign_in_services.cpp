/*
 * Stands in for the sign-in chain by comparing each request body with text built from the current
 * public fields, then sending whatever answer is set for that step. The constructor swaps in the
 * test client id, starts one server for four host names, fills in default answers that fit the
 * default fields, and registers one handler per path. Replies go out through answer(), which takes
 * the lock that also guards the token queue. The destructor puts the earlier client id back, so
 * two instances alive together must end in reverse order of creation.
 */
#include "fakes/sign_in_services.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "auth/sign_in.hpp"
#include "fakes/player_keys.hpp"
#include "base/digest.hpp"

namespace cv::test {
namespace {

// One server answers for these names, and the handlers below are told apart by method and path
// alone; none checks which host was asked.
constexpr const char* kHosts[] = {"login.microsoftonline.com", "user.auth.xboxlive.com",
                                  "xsts.auth.xboxlive.com", "api.minecraftservices.com"};

// Form encoding as the launcher has to send it: a space becomes "+", other bytes outside the kept
// set become "%" and two upper-case hex digits. "a b/c" gives "a+b%2Fc". The loop variable is
// unsigned because isalnum is undefined for negative char values.
std::string form_escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The form's client_id field as sent (still escaped); nothing when absent.
std::optional<std::string> client_id_field(const std::string& body) {
  std::size_t at = 0;
  // "<=" gives an empty body, or an empty field after a trailing "&", one pass; the step to end +
  // 1 then goes beyond the size and ends the loop.
  while (at <= body.size()) {
    std::size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    std::string_view field(body.data() + at, end - at);
    // Matching only at the start of a field keeps a name that merely ends in "client_id" from
    // counting. 10 is the length of "client_id=".
    if (field.starts_with("client_id=")) return std::string(field.substr(10));
    at = end + 1;
  }
  return std::nullopt;
}

// What Microsoft answers a form without a registered application id; nothing
// when the id is the test id.
std::optional<Answer> client_refusal(const std::string& body) {
  // An absent field and an empty one become the same case. Comparing the escaped value works
  // because the test id holds only digits, letters and hyphens, which form escaping leaves alone.
  auto id = client_id_field(body).value_or("");
  if (id == kTestClientId) return std::nullopt;
  if (id.empty())
    return Answer{400, R"({"error":"invalid_request","error_description":"AADSTS900144: The )"
                       R"(request body must contain the following parameter: 'client_id'."})"};
  // Built as a JSON object, not as text, so that quotes in the id and the line breaks in the
  // message are escaped by dump().
  nlohmann::json body_json = {
      {"error", "unauthorized_client"},
      {"error_description",
       "AADSTS700016: Application with identifier '" + id +
           "' was not found in the directory 'Microsoft Accounts'. This can happen if the "
           "application has not been installed by the administrator of the tenant or consented "
           "to by any user in the tenant. You may have sent your authentication request to the "
           "wrong tenant.\r\nTrace ID: 5f0e7c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b\r\n"
           "Correlation ID: 9a8b7c6d-5e4f-3a2b-1c0d-e9f8a7b6c5d4\r\n"
           "Timestamp: 2026-12-19 11:04:11Z"}};
  return Answer{400, body_json.dump()};
}

// An exact comparison: a missing header reads as an empty string and fails, and so does a value
// with a suffix such as "; charset=utf-8".
bool has(const httplib::Request& r, const char* name, const char* value) {
  return r.get_header_value(name) == value;
}

const Answer kBadRequest{400, R"({"error":"unexpected request"})"};

}  // namespace

// Only the middle part depends on the argument; the first and last parts are constants, so the
// signature part does not change with the payload.
std::string SignInServices::jwt_with_payload(const std::string& payload_json) {
  std::string b64 = encode_base64(as_bytes(payload_json));
  // Turns Base64 into the URL alphabet that JSON Web Tokens use; the padding goes too, since
  // tokens carry none.
  for (char& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return "eyJhbGciOiJSUzI1NiJ9." + b64 + ".c2lnbmF0dXJl";
}

Answer SignInServices::pending() {
  return {400, R"({"error":"authorization_pending","error_description":"AADSTS70016: pending"})"};
}
Answer SignInServices::slow_down() { return {400, R"({"error":"slow_down"})"}; }
Answer SignInServices::declined() { return {400, R"({"error":"authorization_declined"})"}; }
Answer SignInServices::expired() { return {400, R"({"error":"expired_token"})"}; }
// Copies ms_access at the time of the call, so set that field before queueing a grant. The refresh
// token handed out here does not change refresh_token, the one a renewal is checked against; a
// test that renews with the new token sets that field itself.
Answer SignInServices::grant(std::string refresh) const {
  nlohmann::json body = {{"token_type", "Bearer"}, {"access_token", ms_access},
                         {"refresh_token", refresh}, {"expires_in", 3600}};
  return {200, body.dump()};
}

void SignInServices::queue_token(Answer a) {
  std::lock_guard held(lock_);
  token_answers_.push_back(std::move(a));
}

// The answer comes in by reference so that its fields are first read under the lock. The mutex is
// not recursive: a caller that already holds lock_ would deadlock here.
void SignInServices::answer(httplib::Response& response, const Answer& a) const {
  // Read under the lock: the fakes' own program changes the device answer
  // while the servers already run, and orders that change by this lock.
  std::lock_guard held(lock_);
  response.status = a.status;
  response.set_content(a.body, "application/json");
}

SignInServices::~SignInServices() { auth::set_oauth_client_id(previous_client_id_); }

SignInServices::SignInServices()
    : previous_client_id_(auth::set_oauth_client_id(kTestClientId)),
      server_(FakeServer::Options{.tls = true, .hosts = {std::begin(kHosts), std::end(kHosts)}}) {
  // Must come before login_answer, which embeds a copy of this token. A test that changes
  // game_token later has to rebuild login_answer as well, or the profile request will carry the
  // old token and get 401.
  game_token = jwt_with_payload(R"({"xuid":"2535405290","exp":1})");
  device_answer = {200, R"({"user_code":"ABCD-EFGH","device_code":"dev-code-1",)"
                        R"("verification_uri":"https://www.microsoft.com/link",)"
                        R"("expires_in":900,"interval":5,"message":"Go there"})"};
  // The token and "uhs" value here equal the defaults of user_token and user_hash, which later
  // requests are checked against; change them together.
  user_answer = {200, R"({"Token":"xbl-user-token","DisplayClaims":{"xui":[{"uhs":"uhs-42"}]}})"};
  xsts_answer = {200, R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"uhs-42"}]}})"};
  login_answer = {200, nlohmann::json{{"username", "x"}, {"access_token", game_token},
                                      {"token_type", "Bearer"}, {"expires_in", 86400}}
                           .dump()};
  profile_answer = {200, R"({"id":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","name":"Steve","skins":[]})"};

  // The handlers copy this lambda, since they run long after the constructor's locals are gone.
  auto form = [](const httplib::Request& r) {
    return has(r, "Content-Type", "application/x-www-form-urlencoded");
  };
  server_.on("POST", "/consumers/oauth2/v2.0/devicecode",
             [this, form](const httplib::Request& r, httplib::Response& res) {
               // Checked before headers and body, so a wrong client id gets its own error even
               // when the rest of the request is wrong too.
               if (auto refusal = client_refusal(r.body)) return answer(res, *refusal);
               bool ok = form(r) && r.body == std::string("client_id=") + kTestClientId +
                                                  "&scope=XboxLive.signin+offline_access";
               answer(res, ok ? device_answer : kBadRequest);
             });
  server_.on("POST", "/consumers/oauth2/v2.0/token",
             [this, form](const httplib::Request& r, httplib::Response& res) {
               if (auto refusal = client_refusal(r.body)) return answer(res, *refusal);
               // Both accepted bodies are built anew for each request, so a change to device_code
               // or refresh_token takes effect at once. Field order counts, as the comparison is
               // on the whole text.
               std::string poll =
                   "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=" +
                   std::string(kTestClientId) + "&device_code=" + form_escape(device_code);
               std::string renew = "grant_type=refresh_token&client_id=" +
                                   std::string(kTestClientId) +
                                   "&refresh_token=" + form_escape(refresh_token) +
                                   "&scope=XboxLive.signin+offline_access";
               // A rejected request leaves before the queue is touched and uses up no answer.
               // Polls and renewals draw on the same queue.
               if (!form(r) || (r.body != poll && r.body != renew)) return answer(res, kBadRequest);
               // The reply when nothing was ever queued.
               Answer next{400, R"({"error":"invalid_grant"})"};
               {
                 // This inner scope releases the lock before answer() takes it again.
                 std::lock_guard held(lock_);
                 if (!token_answers_.empty()) {
                   next = token_answers_.front();
                   // With pending and then grant queued, the first request gets pending and the
                   // later ones get grant. An answer queued after that waits behind one more
                   // grant, because the repeated entry is still at the front.
                   if (token_answers_.size() > 1) token_answers_.pop_front();
                 }
               }
               answer(res, next);
             });
  auto xbox = [](const httplib::Request& r) {
    return has(r, "Content-Type", "application/json") && has(r, "Accept", "application/json");
  };
  server_.on("POST", "/user/authenticate",
             [this, xbox](const httplib::Request& r, httplib::Response& res) {
               // Compared as text, so member order and spacing must match, and ms_access goes in
               // without JSON escaping. The ticket is the access token with "d=" before it.
               std::string want = R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)" +
                                  ms_access +
                                  R"(","SiteName":"user.auth.xboxlive.com"},)"
                                  R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})";
               answer(res, xbox(r) && r.body == want ? user_answer : kBadRequest);
             });
  server_.on("POST", "/xsts/authorize",
             [this, xbox](const httplib::Request& r, httplib::Response& res) {
               std::string want = R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")" +
                                  user_token +
                                  R"("]},"RelyingParty":"rp://api.minecraftservices.com/",)"
                                  R"("TokenType":"JWT"})";
               answer(res, xbox(r) && r.body == want ? xsts_answer : kBadRequest);
             });
  server_.on("POST", "/authentication/login_with_xbox",
             [this](const httplib::Request& r, httplib::Response& res) {
               std::string want =
                   R"({"identityToken":"XBL3.0 x=)" + user_hash + ";" + xsts_token + R"("})";
               bool ok = has(r, "Content-Type", "application/json") && r.body == want;
               answer(res, ok ? login_answer : kBadRequest);
             });
  server_.on("GET", "/minecraft/profile",
             [this](const httplib::Request& r, httplib::Response& res) {
               if (r.get_header_value("Authorization") != "Bearer " + game_token)
                 return answer(res, {401, ""});
               // Called without the lock, so the hook may call queue_token(). A profile_answer set
               // by the hook is already used for this reply.
               if (on_profile) on_profile();
               answer(res, profile_answer);
             });
  // Passes a function, not the token, so that a later change to game_token is seen.
  serve_certificates(server_, [this] { return game_token; });
}

// Both functions share ownership of secrets, so it lives as long as the installed store, and a
// test can flip answers or inspect kept between calls.
void use_fake_secret_store(std::shared_ptr<FakeSecrets> secrets) {
  platform::set_secret_store(
      {[secrets](std::string_view name) -> Result<std::optional<std::string>> {
         if (!secrets->answers) return fail("no secret store");
         auto it = secrets->kept.find(std::string(name));
         // A name that was never stored is a success with no value, unlike the failure above when
         // no store answers.
         if (it == secrets->kept.end()) return std::optional<std::string>{};
         return std::optional<std::string>{it->second};
       },
       [secrets](std::string_view name, std::string_view secret) -> Result<> {
         if (!secrets->answers) return fail("no secret store");
         secrets->kept[std::string(name)] = std::string(secret);
         return {};
       }});
}

}  // namespace cv::test
