#pragma once
// Commands of the service client. Blocking (file); run on the dispatching thread.
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::online {

// Signing out: the account leaves the book, and its service token leaves
// "cosmetics-tokens.json" (a signed-out account's bearer token must not stay
// on disk). "service.json" stays: the client mod may be reading it. Answers
// the accounts as auth::remove_account does; failures: the book's, then the
// token file's.
Result<ordered_json> remove_account(std::string uuid);

}  // namespace cv::online
