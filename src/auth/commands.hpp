#pragma once
// The sign-in and account commands, as the command table names them:
// login_start asks for a user code, login_poll waits for the player to sign
// in (blocking its task while it sleeps) and stores the account as the
// selected one, login_cancel ends every waiting poll. A poll of the code
// login_start last answered is shown to a page that starts while it waits
// (login_running), and its end goes to every page as the event "login":
// {accounts} or {error}. The account commands take the book's lock.
#include <cstdint>
#include <string>

#include "auth/sign_in.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::auth {

Result<DeviceCode> login_start();
Result<ordered_json> login_poll(std::string device_code, std::uint64_t interval,
                                std::uint64_t expires_in);
Result<> login_cancel();
// The code of the poll waiting now (login_start's answer), null for none.
Result<ordered_json> login_running();

Result<ordered_json> list_accounts();
Result<ordered_json> select_account(std::string uuid);  // "That account is gone."

}  // namespace cv::auth
