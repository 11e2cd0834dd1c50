#pragma once
// From a Microsoft access token to a complete Account: Xbox user token, XSTS
// token, game token and profile, four requests in order. Blocking (network);
// no shared state, so any number of chains may run at once.
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/account.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::auth {

// POSTs body as JSON to an Xbox service; a refusal becomes the player's sentence.
Result<json> xbox_post(const std::string& url, const json& body);

// The account of the tokens; refresh_token is passed through unchanged.
Result<Account> sign_in_chain(std::string_view access_token, std::string_view refresh_token);

// The "xuid" claim of a JSON Web Token; "" when it cannot be read.
std::string xuid_from_token(std::string_view token);

}  // namespace cv::auth
