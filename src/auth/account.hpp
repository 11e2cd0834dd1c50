#pragma once
// The signed-in accounts as other subsystems see them: the Account record and
// fresh_account, the playing account with a game token good for at least ten
// more minutes. fresh_account blocks (file and network); call it inside a
// command task. It takes the account book's lock only around its reads and
// its final write, never across the network.
#include <cstdint>
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::auth {

// One signed-in account. refresh_token is for this module only; callers use
// uuid, name, xuid and mc_token.
struct Account {
  std::string uuid;
  std::string name;
  std::string xuid;
  std::string refresh_token;
  std::string mc_token;
  std::uint64_t mc_expires = 0;  // Unix seconds
};

// The selected account (else the first), renewed through its refresh token
// when 600 seconds or less are left. A failure is one sentence for the player.
Result<Account> fresh_account();

}  // namespace cv::auth

CV_RECORD(cv::auth::Account, uuid, name, xuid, refresh_token, mc_token, mc_expires)
