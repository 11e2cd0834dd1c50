/*
 * Sends a request with the account's service token and turns the reply into JSON or an error
 * sentence. service_request picks the account, send_with_token gets the token and handles a 401,
 * and send_once builds and sends each attempt. A reply of any other status travels up as a result,
 * and service_request alone judges it.
 */
#include "online/service_request.hpp"

#include "console/redaction.hpp"
#include "base/endpoints.hpp"

namespace cv::online {
namespace {

ServiceResult<net::Response> send_once(const std::string& token, const ServiceRequest& request,
                                       std::string_view unreachable) {
  net::Request sent{.method = request.method,
                    .url = std::string(endpoints().service_base) + request.path,
                    .headers = {{"Authorization", "Bearer " + token}}};
  if (request.body) {
    sent.headers.emplace_back("Content-Type", "application/json");
    sent.body = to_compact(*request.body);
  }
  auto answer = net::http_client().send(sent);
  if (!answer)
    return std::unexpected(
        ServiceFailure{false, std::string(unreachable) + " (" + answer.error().text + ")"});
  return std::move(*answer);
}

}  // namespace

ServiceResult<net::Response> send_with_token(const auth::Account& account,
                                             const ServiceRequest& request,
                                             std::string_view unreachable) {
  auto token = service_sign_in(account, false);
  if (!token) return std::unexpected(token.error());
  auto answer = send_once(*token, request, unreachable);
  // Only a 401 leads to a second try: the service may refuse a token whose stored expiry still
  // lies ahead. A failed transfer is not repeated.
  if (!answer || answer->head.status != 401) return answer;
  token = service_sign_in(account, true);
  if (!token) return std::unexpected(token.error());
  // A second 401 is returned as it is, which limits a call to two sends.
  return send_once(*token, request, unreachable);
}

Result<ordered_json> service_request(const ServiceRequest& request) {
  auto account = auth::fresh_account();
  if (!account) return std::unexpected(account.error());
  auto answer = send_with_token(*account, request, "Couldn't reach the Corvane service");
  if (!answer) return fail(answer.error().message);
  // A body that doesn't parse becomes null, not a failure, so an empty 204 succeeds and a 502 with
  // an HTML page gets the status sentence below.
  auto parsed = parse_ordered(answer->body);
  ordered_json value = parsed ? std::move(*parsed) : ordered_json(nullptr);
  const int status = answer->head.status;
  if (status >= 200 && status <= 299) return value;
  if (value.is_object())
    if (auto it = value.find("error"); it != value.end() && it->is_string())
      return fail(console::redact_secrets(it->get<std::string>()));
  return fail("The Corvane service said no (HTTP " + std::to_string(status) + ").");
}

}  // namespace cv::online
