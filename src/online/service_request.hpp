#pragma once
// The one authenticated request to the Corvane service: the account's
// service token as the bearer, and one new sign-in when the service no
// longer takes the token (401). Blocking (file and network); no lock.
#include <optional>
#include <string>
#include <string_view>

#include "auth/account.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/http.hpp"
#include "online/service_sign_in.hpp"

namespace cv::online {

struct ServiceRequest {
  std::string method;  // GET, POST, PUT or DELETE
  std::string path;    // begins with "/", appended to the service base
  std::optional<ordered_json> body;  // sent compact as application/json
};

// Sends the request with the account's token; on a 401 signs in once more
// with force and sends it again. Answers the last reply, whatever its status.
// Failures: the sign-in's, or "{unreachable} ({client's text})", not refused.
ServiceResult<net::Response> send_with_token(const auth::Account& account,
                                             const ServiceRequest& request,
                                             std::string_view unreachable);

// The request for the playing account (fresh_account): the reply's JSON as
// the service wrote it, keys in its order (null for an empty or non-JSON
// body), for a status in 200..299. Failures: the fresh_account and sign-in
// sentences, "Couldn't reach the Corvane service ({})", the reply's "error"
// text, "The Corvane service said no (HTTP {})."
Result<ordered_json> service_request(const ServiceRequest& request);

}  // namespace cv::online
