#pragma once
// The party commands: at most one authenticated call each to the Corvane
// service, whose reply (the whole party state) is answered unchanged; the
// backend keeps no party of its own. Blocking (network); run as tasks; no lock.
#include <string>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "online/service_request.hpp"

namespace cv::party {

inline constexpr std::string_view kPartyGone = "That party isn't there any more.";

// The request a party command sends, or its refusal before anything is
// sent: "That isn't a player ID." (invite, remove), kPartyGone (answer).
online::ServiceRequest party_get_request();
online::ServiceRequest party_set_request(bool create, std::string_view label,
                                         std::string_view share, std::string_view server);
Result<online::ServiceRequest> party_invite_request(std::string_view uuid);
Result<online::ServiceRequest> party_remove_request(std::string_view uuid);
Result<online::ServiceRequest> party_answer_request(std::string_view party, bool yes);
online::ServiceRequest party_ready_request(bool ready);
online::ServiceRequest party_start_request();
online::ServiceRequest party_leave_request();

// 12 ASCII digits and lower-case letters, as the service names parties.
bool is_party_id(std::string_view text);

// Failures: the refusals above, then online::service_request's.
Result<ordered_json> party_get();
Result<ordered_json> party_set(bool create, std::string label, std::string share,
                               std::string server);
Result<ordered_json> party_invite(std::string uuid);
Result<ordered_json> party_remove(std::string uuid);
Result<ordered_json> party_answer(std::string party, bool yes);
Result<ordered_json> party_ready(bool ready);
Result<ordered_json> party_start();
Result<ordered_json> party_leave();

}  // namespace cv::party
