#pragma once
// Device-code sign-in with a Microsoft account: login_start asks for a user
// code, login_poll waits for the player to sign in and stores the account as
// the selected one, login_cancel ends every waiting poll. Polls block their
// task while they sleep; the shared state is an atomic generation counter and,
// under a lock of its own taken for one change, the code being waited on, so
// a page that starts again shows it. Storing the account takes the book's lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace cv::auth {

struct DeviceCode {
  std::string user_code;
  std::string verification_uri;
  std::string device_code;
  std::uint64_t interval = 5;
  std::uint64_t expires_in = 900;
};

}  // namespace cv::auth

CV_RECORD(cv::auth::DeviceCode, user_code, verification_uri, device_code, interval, expires_in)

namespace cv::auth {

// The OAuth client id sent to Microsoft: the build's setting (endpoints()),
// unless a test put another in place. Answers the previous one.
std::string oauth_client_id();
std::string set_oauth_client_id(std::string id);

// The client id, or, when the build has none, the sentence that says so
// (nothing may be sent without one).
Result<std::string> client_id_to_send();

// The text up to its first line feed (a carriage return before it dropped),
// trimmed of Unicode white space.
std::string first_line(std::string_view text);

// application/x-www-form-urlencoded, fields in the order given.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// POSTs a form; the status is not looked at. Failures: "Couldn't reach
// Microsoft ({})", or the client's decoding text for a body that is not JSON.
Result<json> post_form(const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& fields);

// The poll's monotonic clock and sleep; replaceable for tests.
struct PollTiming {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::seconds)> sleep;
};
PollTiming set_poll_timing(PollTiming timing);  // answers the previous one

}  // namespace cv::auth
