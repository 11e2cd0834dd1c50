/*
 * Recognises player ids by their form alone and prepares ids and names for requests; is_player_id
 * decides for both other functions.
 */
#include "friends/friends.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace cv::friends {

bool is_player_id(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<std::string> check_player_id(std::string_view text) {
  if (!is_player_id(text)) return fail("That isn't a player ID.");
  return ascii_lower(text);
}

ordered_json friend_add_body(std::string_view name) {
  std::string trimmed(trim_white_space(name));
  // A UUID written with dashes has 36 characters, so it goes out as a name.
  if (is_player_id(trimmed)) return {{"uuid", trimmed}};
  return {{"name", trimmed}};
}

}  // namespace cv::friends
