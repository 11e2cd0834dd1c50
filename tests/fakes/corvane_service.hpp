#pragma once
// A fake of the Corvane service over HTTPS at the service base's host. Its
// sign-in hands out a challenge and checks the login body exactly: the seven
// keys in order, the certificates' values, and the signature over
// "{prefix}|{challenge}|{uuid}" by the "publicKey" sent (403 with the reason
// otherwise). Signed-in paths take only the tokens it handed out (401 for
// any other or a stale one). It keeps each player's look and what they own,
// their friends and presence, and a store. Every request is recorded; any
// "METHOD /path" can be given a set answer in place of the work.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"
#include "fakes/sign_in_services.hpp"

namespace cv::test {

// A set answer: a status and a body.
using ServiceAnswer = Answer;

class CorvaneService {
 public:
  CorvaneService();
  void route() const { server_.route(); }
  // Requests for the service's host fail on this machine from now on (port
  // 1): background tasks that outlive a test's routes never reach the real one.
  void park() const;

  // Runs inside each login request with the uuid sent, before it is answered.
  std::function<void(const std::string& uuid)> before_login_reply;

  // "expires" of each login reply; none: the reply has no "expires".
  std::optional<std::uint64_t> expires = 4'102'444'800;

  // Answered instead of doing the work, until cleared.
  void answer(const std::string& method_path, ServiceAnswer answer);
  void clear_answer(const std::string& method_path);

  // Every token handed out so far is answered 401 from now on.
  void stale_tokens();
  // The tokens handed out, in order.
  std::vector<std::string> tokens() const;

  // A player's state, by the uuid the service sees (32 lower-case digits).
  void set_look(const std::string& uuid, nlohmann::json look);  // {"cape","wings","head"}
  nlohmann::json look(const std::string& uuid) const;
  void set_owned(const std::string& uuid, nlohmann::json owned);
  void set_friends(const std::string& uuid, nlohmann::json friends);
  std::optional<std::string> presence(const std::string& uuid) const;
  void set_store(nlohmann::json store);

  // Share records by code: POST /v1/share stores {"manifest", "from": the
  // sharer's name} under "SH" and four digits; GET /v1/share/{code} answers
  // it (404 when unknown). A record can be set as it is.
  void set_share(const std::string& code, nlohmann::json record);
  std::optional<nlohmann::json> share(const std::string& code) const;
  // "expires" of each new code.
  std::uint64_t share_expires = 1'700'604'800;

  // The one party of the fake: POST or PUT /v1/party sets its label, server
  // and share, POST /v1/party/leave ends it; every party path answers
  // {"invites", "now", "party"}.

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // For handlers of a test's own; one for an exact path takes over from the fake's.
  FakeServer& server() { return server_; }
  // "METHOD /path" of each request, in order.
  std::vector<std::string> calls() const;
  std::size_t count(const std::string& path) const { return server_.count(path); }

 private:
  // The player of the request's bearer token; answers 401 when there is none.
  std::optional<std::string> player(const httplib::Request& r, httplib::Response& res) const;
  bool answered(const httplib::Request& r, httplib::Response& res) const;
  void log_in(const httplib::Request& r, httplib::Response& res);
  nlohmann::json me(const std::string& uuid) const;  // under lock_
  nlohmann::json friends_of(const std::string& uuid) const;  // under lock_

  mutable std::mutex lock_;
  std::map<std::string, ServiceAnswer> answers_;
  std::set<std::string> challenges_;  // handed out, not yet used
  int challenges_made_ = 0;
  std::vector<std::string> tokens_;
  std::map<std::string, std::string> players_;  // live token -> uuid
  std::map<std::string, nlohmann::json> looks_, owned_, friends_;
  std::map<std::string, std::string> presence_;
  nlohmann::json store_;
  std::map<std::string, std::string> names_;  // uuid -> name at its last sign-in
  std::map<std::string, nlohmann::json> shares_;
  nlohmann::json party_;  // null when there is none
  // Last: stopped first, so no handler still running finds the state gone.
  FakeServer server_;
};

}  // namespace cv::test
