/*
 * Builds one service request for each friends command and hands the result straight back.
 */
#include "friends/commands.hpp"

#include "friends/friends.hpp"
#include "online/service_request.hpp"

namespace cv::friends {

Result<ordered_json> friends_get() {
  return online::service_request({.method = "GET", .path = "/v1/friends"});
}

Result<ordered_json> friend_add(std::string name) {
  return online::service_request(
      {.method = "POST", .path = "/v1/friends", .body = friend_add_body(name)});
}

Result<ordered_json> friend_remove(std::string uuid) {
  // Only hexadecimal digits get past this check, so the text can't bring a "/" or "?" into the
  // request path.
  auto id = check_player_id(uuid);
  if (!id) return std::unexpected(id.error());
  return online::service_request({.method = "DELETE", .path = "/v1/friends/" + *id});
}

}  // namespace cv::friends
