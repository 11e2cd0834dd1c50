#pragma once
// Player ids and the friends commands' requests. Pure; any thread.
#include <string>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::friends {

// True for exactly 32 ASCII hexadecimal digits, in either case.
bool is_player_id(std::string_view text);

// The id lower-cased; nothing is trimmed. Failure: "That isn't a player ID."
Result<std::string> check_player_id(std::string_view text);

// The body of an add: {"uuid": text} for a trimmed text that is a player id
// (its case kept), else {"name": text}.
ordered_json friend_add_body(std::string_view name);

}  // namespace cv::friends
