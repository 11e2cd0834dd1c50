/*
 * Takes the account out of the book first and then drops its service token, so a failed book step
 * leaves the token file untouched.
 */
#include "online/commands.hpp"

#include "auth/book.hpp"
#include "online/service_sign_in.hpp"

namespace cv::online {

Result<ordered_json> remove_account(std::string uuid) {
  auto accounts = auth::remove_account(uuid);
  if (!accounts) return accounts;
  if (auto forgotten = forget_service_token(uuid); !forgotten)
    return std::unexpected(forgotten.error());
  return accounts;
}

}  // namespace cv::online
