#pragma once
// The friends commands: one authenticated call each to the Corvane service,
// whose reply is answered unchanged. Blocking (network); run as tasks; no lock.
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::friends {

// Failures: those of online::service_request, and for friend_remove "That
// isn't a player ID." with nothing sent.
Result<ordered_json> friends_get();
Result<ordered_json> friend_add(std::string name);
Result<ordered_json> friend_remove(std::string uuid);

}  // namespace cv::friends
