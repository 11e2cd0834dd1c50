/*
 * Each command runs in two steps: a builder makes the request or refuses it, then send passes the
 * refusal on or makes the one service call. Checks and trimming sit in the builders, so a refused
 * command never reaches the network. Nothing is kept between calls, and the order of calls is left
 * to the service.
 */
#include "party/commands.hpp"

#include "friends/friends.hpp"
#include "base/unicode.hpp"

namespace cv::party {
namespace {

using online::ServiceRequest;

// Request bodies are maps on the wire: their keys in byte order.
ordered_json sorted(const json& body) { return ordered_json(body); }

// The body carries the ID as check_player_id answers it, not the caller's text.
Result<ServiceRequest> player_request(std::string path, std::string_view uuid) {
  auto id = friends::check_player_id(uuid);
  if (!id) return std::unexpected(id.error());
  return ServiceRequest{"POST", std::move(path), sorted(json{{"uuid", *id}})};
}

// Takes a Result so that builders which cannot refuse share this path: their plain request
// converts to a successful one.
Result<ordered_json> send(const Result<ServiceRequest>& request) {
  if (!request) return std::unexpected(request.error());
  return online::service_request(*request);
}

}  // namespace

// Counts bytes, then tests explicit ranges, so the locale has no say: "abc123def456" passes,
// "Abc123def456" fails at its first letter.
bool is_party_id(std::string_view text) {
  if (text.size() != 12) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Goes out with no body at all, as start and leave do, not with an empty object.
ServiceRequest party_get_request() { return {"GET", "/v1/party", std::nullopt}; }

// create picks only the method; path and body are the same either way. " Friday " is sent as
// "Friday", and a blank text is still sent, as an empty string.
ServiceRequest party_set_request(bool create, std::string_view label, std::string_view share,
                                 std::string_view server) {
  json body = {{"label", std::string(trim_white_space(label))},
               {"server", std::string(trim_white_space(server))},
               {"share", std::string(trim_white_space(share))}};
  return {create ? "POST" : "PUT", "/v1/party", sorted(std::move(body))};
}

Result<ServiceRequest> party_invite_request(std::string_view uuid) {
  return player_request("/v1/party/invite", uuid);
}

Result<ServiceRequest> party_remove_request(std::string_view uuid) {
  return player_request("/v1/party/remove", uuid);
}

// A malformed ID gets the same words as a party that has gone. yes changes only the path.
Result<ServiceRequest> party_answer_request(std::string_view party, bool yes) {
  if (!is_party_id(party)) return fail(std::string(kPartyGone));
  return ServiceRequest{"POST", yes ? "/v1/party/join" : "/v1/party/decline",
                        sorted(json{{"party", std::string(party)}})};
}

ServiceRequest party_ready_request(bool ready) {
  return {"POST", "/v1/party/ready", sorted(json{{"ready", ready}})};
}

ServiceRequest party_start_request() { return {"POST", "/v1/party/start", std::nullopt}; }

ServiceRequest party_leave_request() { return {"POST", "/v1/party/leave", std::nullopt}; }

Result<ordered_json> party_get() { return send(party_get_request()); }

Result<ordered_json> party_set(bool create, std::string label, std::string share,
                               std::string server) {
  return send(party_set_request(create, label, share, server));
}

Result<ordered_json> party_invite(std::string uuid) { return send(party_invite_request(uuid)); }

Result<ordered_json> party_remove(std::string uuid) { return send(party_remove_request(uuid)); }

Result<ordered_json> party_answer(std::string party, bool yes) {
  return send(party_answer_request(party, yes));
}

Result<ordered_json> party_ready(bool ready) { return send(party_ready_request(ready)); }

Result<ordered_json> party_start() { return send(party_start_request()); }

Result<ordered_json> party_leave() { return send(party_leave_request()); }

}  // namespace cv::party
