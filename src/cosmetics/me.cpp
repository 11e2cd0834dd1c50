/*
 * Sends the two cosmetics requests and sorts what comes back. me_request looks at the transport
 * first, then 5xx, then 2xx, then the rest, and its refused flag tells callers whether the service
 * was out of reach or turned the request down. store_request folds every failure into null.
 */
#include "cosmetics/me.hpp"

#include "console/redaction.hpp"
#include "base/endpoints.hpp"
#include "net/http.hpp"
#include "online/service_request.hpp"

namespace cv::cosmetics {
namespace {

// What the look is read from: only its own keys of the reply, so the rest
// (owned) is not copied.
json look_part(const ordered_json& reply) {
  // A reply that is no object goes to the record reader as it is, so the reader's own error text
  // gets reported.
  if (!reply.is_object()) return json(reply);
  json keys = json::object();
  for (const char* key : {"cape", "wings", "head"})
    if (auto it = reply.find(key); it != reply.end()) keys[key] = json(*it);
  return keys;
}

}  // namespace

online::ServiceResult<MeAnswer> me_request(std::string_view method, const std::optional<Look>& look,
                                           const auth::Account& account) {
  online::ServiceRequest request{.method = std::string(method), .path = "/v1/me"};
  if (look) request.body = record_to_json(*look);
  auto answer = online::send_with_token(account, request, "Couldn't reach the cosmetics service");
  if (!answer) return std::unexpected(answer.error());
  const int status = answer->head.status;
  auto down = [](std::string message) {
    return std::unexpected(online::ServiceFailure{false, std::move(message)});
  };
  // Decided before the body is looked at, so a 502 with an HTML page counts as an outage and not
  // as a refusal.
  if (status >= 500 && status <= 599)
    return down("The cosmetics service had a problem (HTTP " + std::to_string(status) + ").");
  auto value = parse_ordered(answer->body);
  if (status >= 200 && status <= 299) {
    if (!value) return down("error decoding response body");
    auto worn = read_record<Look>(look_part(*value));
    if (!worn) return down(worn.error().message);
    // Looked up in the full reply, because look_part left it out.
    auto owned = value->find("owned");
    return MeAnswer{*worn, owned == value->end() ? ordered_json::array() : *owned};
  }
  std::string message = "The cosmetics service said no.";
  // Statuses such as 304 or 403 end here. A body that isn't JSON keeps the general sentence.
  if (value && value->is_object())
    if (auto error = value->find("error"); error != value->end() && error->is_string())
      message = console::redact_secrets(error->get<std::string>());
  return std::unexpected(online::ServiceFailure{true, std::move(message)});
}

ordered_json store_request() {
  auto answer = net::http_client().send(
      {.method = "GET", .url = std::string(endpoints().service_base) + "/v1/store"});
  if (!answer || answer->head.status < 200 || answer->head.status > 299) return nullptr;
  auto value = parse_ordered(answer->body);
  return value ? std::move(*value) : ordered_json(nullptr);
}

}  // namespace cv::cosmetics
