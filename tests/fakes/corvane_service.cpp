/*
 * Plays the launcher's web service for tests over TLS, with its state in memory behind one lock. A
 * handler first gives answered() the chance to send a canned reply; then player() turns the bearer
 * token into a uuid, or, on routes that need no sign-in, an Authorization header is refused.
 * Bodies are checked strictly, so a client that strays from the expected form gets a 4xx.
 * answered() and player() take the lock themselves and are called before a handler takes it, while
 * me() and friends_of() take none and rely on the caller holding it.
 */
#include "fakes/corvane_service.hpp"

#include "fakes/player_keys.hpp"
#include "base/endpoints.hpp"
#include "net/http.hpp"

namespace cv::test {
namespace {

using nlohmann::json;

void reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  // An empty body sets no content type either, as a 204 needs.
  if (!body.empty()) res.set_content(body, "application/json");
}

// The reason goes into the body, so a failed login shows which check turned it down.
void refuse(httplib::Response& res, const std::string& why) {
  reply(res, 403, json{{"error", why}}.dump());
}

std::string service_host() {
  std::string base(endpoints().service_base);
  return base.substr(base.find("://") + 3);
}

bool lower_hex_id(const std::string& text) {
  // A dashed uuid has 36 characters and fails on length; capital hex digits fail on the second
  // test.
  return text.size() == 32 &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The body as a compact JSON object with exactly these keys in this order,
// every value a string or null; nothing otherwise.
std::optional<nlohmann::ordered_json> exact_body(const httplib::Request& r,
                                                 const std::vector<std::string>& keys) {
  // Compared whole, so a type with a charset after it is refused too.
  if (r.get_header_value("Content-Type") != "application/json") return std::nullopt;
  auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
  // The equal sizes keep keys[i++] in range in the loop below.
  if (body.is_discarded() || !body.is_object() || body.size() != keys.size()) return std::nullopt;
  std::size_t i = 0;
  for (const auto& [key, value] : body.items()) {
    // The order can be compared only because ordered_json keeps keys as they came; plain json
    // would sort them.
    if (key != keys[i++] || !(value.is_string() || value.is_null())) return std::nullopt;
  }
  // Writing it out again catches what parsing forgives: {"name": "x"} comes back without its space
  // and so differs, as does a body with a repeated key.
  if (body.dump() != r.body) return std::nullopt;
  return body;
}

}  // namespace

// The handlers capture this, so the object must stay where it is while the server can still call
// them.
CorvaneService::CorvaneService()
    : server_(FakeServer::Options{.tls = true, .hosts = {service_host()}}) {
  store_ = {{"items", {{"cape", json::array({{{"id", "aurora"}, {"status", "free"}}})}}}};
  server_.on("POST", "/v1/login/challenge", [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    if (r.has_header("Authorization") || !r.body.empty()) return reply(res, 400, "");
    std::lock_guard held(lock_);
    std::string challenge = "challenge-" + std::to_string(++challenges_made_);
    // Stays valid until log_in erases it, so each challenge serves one login.
    challenges_.insert(challenge);
    reply(res, 200, json{{"challenge", challenge}}.dump());
  });
  server_.on("POST", "/v1/login/key",
             [this](const httplib::Request& r, httplib::Response& res) { log_in(r, res); });
  // Serves GET and PUT: a PUT stores the look and then falls through to the same reply, so the
  // client gets back what was stored.
  auto me_handler = [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    if (r.method == "PUT") {
      auto body = exact_body(r, {"cape", "wings", "head"});
      if (!body) return reply(res, 400, json{{"error", "unexpected body " + r.body}}.dump());
      // Released at the end of this block, before the reply below takes the lock again.
      std::lock_guard held(lock_);
      // The trip through text turns the ordered body into the plain json that looks_ holds.
      looks_[*uuid] = json::parse(body->dump());
    } else if (!r.body.empty()) {
      return reply(res, 400, "");
    }
    std::lock_guard held(lock_);
    reply(res, 200, me(*uuid).dump());
  };
  server_.on("GET", "/v1/me", me_handler);
  server_.on("PUT", "/v1/me", me_handler);
  server_.on("GET", "/v1/store", [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    if (r.has_header("Authorization")) return reply(res, 400, "");
    std::lock_guard held(lock_);
    reply(res, 200, store_.dump());
  });
  server_.on("GET", "/v1/friends", [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    std::lock_guard held(lock_);
    reply(res, 200, friends_of(*uuid).dump());
  });
  server_.on("POST", "/v1/friends", [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    // The key sets differ, so at most one of the two parses succeeds.
    auto by_name = exact_body(r, {"name"});
    auto by_uuid = exact_body(r, {"uuid"});
    // exact_body lets null through, and get<std::string>() below would throw on it.
    if ((!by_name || !(*by_name)["name"].is_string()) &&
        (!by_uuid || !(*by_uuid)["uuid"].is_string()))
      return reply(res, 400, json{{"error", "unexpected body " + r.body}}.dump());
    std::lock_guard held(lock_);
    json lists = friends_of(*uuid);
    // Each request by name gets the same made-up uuid, so deleting that uuid removes all of them
    // at once. A request by uuid gets "?" as its name.
    if (by_name)
      lists["outgoing"].push_back({{"uuid", "0000000000000000000000000000beef"},
                                   {"name", (*by_name)["name"].get<std::string>()}});
    else
      lists["outgoing"].push_back({{"uuid", (*by_uuid)["uuid"].get<std::string>()}, {"name", "?"}});
    // friends_of returned a copy, so the change counts only once it is stored.
    friends_[*uuid] = lists;
    reply(res, 200, lists.dump());
  });
  server_.on_prefix("DELETE", "/v1/friends/", [this](const httplib::Request& r,
                                                     httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    std::string gone = r.path.substr(std::string("/v1/friends/").size());
    std::lock_guard held(lock_);
    json lists = friends_of(*uuid);
    // Going through all three lists lets one call end a friendship, turn down a request or
    // withdraw one. A uuid found in none of them still gets a 200 with the lists unchanged.
    for (const char* list : {"friends", "incoming", "outgoing"}) {
      json kept = json::array();
      for (const auto& entry : lists[list])
        if (entry.value("uuid", "") != gone) kept.push_back(entry);
      lists[list] = kept;
    }
    friends_[*uuid] = lists;
    reply(res, 200, lists.dump());
  });
  auto presence_handler = [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    std::lock_guard held(lock_);
    if (r.method == "DELETE") {
      if (!r.body.empty()) return reply(res, 400, "");
      // Erasing a presence that isn't there does nothing, and the reply is 204 all the same.
      presence_.erase(*uuid);
      return reply(res, 204, "");
    }
    auto body = exact_body(r, {"version"});
    // A null version passes exact_body and is stopped here.
    if (!body || !(*body)["version"].is_string()) return reply(res, 400, "");
    presence_[*uuid] = (*body)["version"].get<std::string>();
    reply(res, 204, "");
  };
  server_.on("POST", "/v1/presence", presence_handler);
  server_.on("DELETE", "/v1/presence", presence_handler);

  server_.on("POST", "/v1/share", [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    // Not exact_body, which takes only strings and nulls: the manifest may be any JSON value.
    auto body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || body.size() != 1 || !body.contains("manifest"))
      return reply(res, 400, json{{"error", "unexpected body " + r.body}}.dump());
    std::lock_guard held(lock_);
    // Numbered by the shares held, those from set_share included: with 11 held, the next code is
    // "SH0012". The padding count is unsigned, so this works up to 9999 shares.
    std::string number = std::to_string(shares_.size() + 1);
    std::string code = "SH" + std::string(4 - number.size(), '0') + number;
    // The name is there for any accepted token, since log_in stores both under one lock.
    shares_[code] = {{"manifest", body["manifest"]}, {"from", names_[*uuid]}};
    reply(res, 200, json{{"code", code}, {"expires", share_expires}}.dump());
  });
  server_.on_prefix("GET", "/v1/share/", [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    if (r.has_header("Authorization")) return reply(res, 400, "");
    std::lock_guard held(lock_);
    auto it = shares_.find(r.path.substr(std::string("/v1/share/").size()));
    if (it == shares_.end()) return reply(res, 404, json{{"error", "unknown code"}}.dump());
    reply(res, 200, it->second.dump());
  });

  auto party_handler = [this](const httplib::Request& r, httplib::Response& res) {
    if (answered(r, res)) return;
    auto uuid = player(r, res);
    if (!uuid) return;
    std::lock_guard held(lock_);
    // POST and PUT alike replace the one party, which all players share, with a new one led by the
    // caller as its sole member.
    if (r.path == "/v1/party" && r.method != "GET") {
      auto body = exact_body(r, {"label", "server", "share"});
      if (!body) return reply(res, 400, json{{"error", "unexpected body " + r.body}}.dump());
      party_ = {{"leading", true},
                {"label", (*body)["label"]},
                {"server", (*body)["server"]},
                {"share", (*body)["share"]},
                {"startAt", 0},
                {"members", json::array({{{"uuid", *uuid},
                                          {"name", names_[*uuid]},
                                          {"leader", true},
                                          {"joined", true},
                                          {"ready", false}}})}};
    } else if (r.path == "/v1/party/leave") {
      party_ = nullptr;
    }
    // Other paths below "/v1/party/" change nothing and get the current party. The "now" value is
    // fixed, so replies don't depend on the clock.
    reply(res, 200, json{{"invites", json::array()}, {"now", 1'700'000'000'000}, {"party", party_}}.dump());
  };
  server_.on("GET", "/v1/party", party_handler);
  server_.on("POST", "/v1/party", party_handler);
  server_.on("PUT", "/v1/party", party_handler);
  server_.on_prefix("POST", "/v1/party/", party_handler);
}

// Checks run from the body's form to the signature, and the first to fail ends the login. Refusals
// before the challenge is erased leave it usable; after that it is spent, even when the signature
// turns out wrong, and the client has to ask for a new one.
void CorvaneService::log_in(const httplib::Request& r, httplib::Response& res) {
  if (answered(r, res)) return;
  if (r.has_header("Authorization")) return reply(res, 400, "");
  auto body = exact_body(
      r, {"challenge", "expiresAt", "keySignature", "name", "publicKey", "signature", "uuid"});
  if (!body) return refuse(res, "unexpected login body " + r.body);
  // Nulls have to go before the conversions to std::string below, which would throw on them.
  for (const auto& [key, value] : body->items())
    if (!value.is_string()) return refuse(res, key + " is no text");
  const std::string challenge = (*body)["challenge"], uuid = (*body)["uuid"];
  const auto& keys = player_keys();
  if ((*body)["publicKey"] != keys.public_body) return refuse(res, "not the player's key");
  if ((*body)["keySignature"] != kKeySignature || (*body)["expiresAt"] != kKeyExpiresAt)
    return refuse(res, "not the certificates' values");
  if (!lower_hex_id(uuid)) return refuse(res, "uuid " + uuid);
  {
    // This scope frees the lock before the signature check and the hook.
    std::lock_guard held(lock_);
    if (challenges_.erase(challenge) == 0) return refuse(res, "unknown challenge " + challenge);
  }
  // The client must sign exactly this text: prefix, challenge and uuid joined by "|", as in
  // "<prefix>|challenge-1|<uuid>".
  std::string signed_text = std::string(endpoints().service_sign_in_prefix) + "|" + challenge +
                            "|" + uuid;
  if (!signature_verifies((*body)["publicKey"], signed_text, (*body)["signature"]))
    return refuse(res, "the signature doesn't match");
  // Runs without the lock, so a test may call this object's locking methods from it. The token is
  // made afterwards, so a stale_tokens call in here doesn't affect it.
  if (before_login_reply) before_login_reply(uuid);
  std::lock_guard held(lock_);
  // tokens_ keeps its entries when stale_tokens clears players_, so a later login gets a new
  // number and never revives an old token.
  std::string token = "corvane-token-" + std::to_string(tokens_.size() + 1);
  tokens_.push_back(token);
  players_[token] = uuid;
  names_[uuid] = (*body)["name"];
  json answer = {{"token", token}};
  // Left out of the reply altogether when the test set none.
  if (expires) answer["expires"] = *expires;
  reply(res, 200, answer.dump());
}

std::optional<std::string> CorvaneService::player(const httplib::Request& r,
                                                  httplib::Response& res) const {
  const std::string header = r.get_header_value("Authorization");
  std::lock_guard held(lock_);
  // The seven characters of "Bearer " are cut off before the lookup. A missing header, another
  // scheme and a stale token all end in the same 401, which is already written when nullopt is
  // returned, so callers just return.
  if (header.starts_with("Bearer ")) {
    auto it = players_.find(header.substr(7));
    if (it != players_.end()) return it->second;
  }
  reply(res, 401, json{{"error", "Sign in again."}}.dump());
  return std::nullopt;
}

bool CorvaneService::answered(const httplib::Request& r, httplib::Response& res) const {
  std::lock_guard held(lock_);
  // The key is method, space and path, as in "GET /v1/me". Being looked up before any token or
  // body check, a canned answer meets even malformed requests, and it repeats until clear_answer.
  auto it = answers_.find(r.method + " " + r.path);
  if (it == answers_.end()) return false;
  reply(res, it->second.status, it->second.body);
  return true;
}

void CorvaneService::park() const { net::set_route(service_host(), 1); }

void CorvaneService::answer(const std::string& method_path, ServiceAnswer answer) {
  std::lock_guard held(lock_);
  answers_[method_path] = std::move(answer);
}

void CorvaneService::clear_answer(const std::string& method_path) {
  std::lock_guard held(lock_);
  answers_.erase(method_path);
}

void CorvaneService::stale_tokens() {
  std::lock_guard held(lock_);
  // Forgets only whom the tokens belong to. Looks, friends and names hang on the uuid, so the
  // player finds them again after a new login.
  players_.clear();
}

std::vector<std::string> CorvaneService::tokens() const {
  std::lock_guard held(lock_);
  return tokens_;
}

void CorvaneService::set_look(const std::string& uuid, json look) {
  std::lock_guard held(lock_);
  // Stored unchecked; me() sends it as it is, with "owned" set on top.
  looks_[uuid] = std::move(look);
}

json CorvaneService::look(const std::string& uuid) const {
  std::lock_guard held(lock_);
  auto it = looks_.find(uuid);
  return it == looks_.end() ? json{{"cape", nullptr}, {"wings", nullptr}, {"head", nullptr}}
                            : it->second;
}

void CorvaneService::set_owned(const std::string& uuid, json owned) {
  std::lock_guard held(lock_);
  owned_[uuid] = std::move(owned);
}

void CorvaneService::set_friends(const std::string& uuid, json friends) {
  std::lock_guard held(lock_);
  // Replaces the whole record. The friends routes look for the lists "friends", "incoming" and
  // "outgoing" in it.
  friends_[uuid] = std::move(friends);
}

std::optional<std::string> CorvaneService::presence(const std::string& uuid) const {
  std::lock_guard held(lock_);
  auto it = presence_.find(uuid);
  // A player who never reported a version and one who deleted it look the same here.
  if (it == presence_.end()) return std::nullopt;
  return it->second;
}

void CorvaneService::set_store(json store) {
  std::lock_guard held(lock_);
  store_ = std::move(store);
}

void CorvaneService::set_share(const std::string& code, json record) {
  std::lock_guard held(lock_);
  shares_[code] = std::move(record);
}

std::optional<json> CorvaneService::share(const std::string& code) const {
  std::lock_guard held(lock_);
  auto it = shares_.find(code);
  if (it == shares_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> CorvaneService::calls() const {
  std::vector<std::string> out;
  // Written in the form answer() takes as its key, so the two can be compared directly.
  for (const auto& r : server_.requests()) out.push_back(r.method + " " + r.path);
  return out;
}

json CorvaneService::me(const std::string& uuid) const {
  json out = {{"cape", nullptr}, {"wings", nullptr}, {"head", nullptr}};
  if (auto it = looks_.find(uuid); it != looks_.end()) out = it->second;
  auto owned = owned_.find(uuid);
  // Set last, so it wins over an "owned" that set_look put in the look; a PUT can't carry one, as
  // exact_body allows only its three keys.
  out["owned"] = owned == owned_.end() ? json::array() : owned->second;
  return out;
}

json CorvaneService::friends_of(const std::string& uuid) const {
  auto it = friends_.find(uuid);
  if (it != friends_.end()) return it->second;
  // A player without a record gets three empty lists, and nothing is stored by asking.
  return {{"friends", json::array()}, {"incoming", json::array()}, {"outgoing", json::array()}};
}

}  // namespace cv::test
