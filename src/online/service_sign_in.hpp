#pragma once
// An account's token for the Corvane service: signed in with the player's
// game key (a challenge from the service signed with the key the game
// services hand out) and kept per account in "cosmetics-tokens.json".
//
// Blocking (file and network); run inside a task. No lock is held across the
// network: the token file's state-file lock is taken for the final re-read
// and write only, so sign-ins of two accounts at once both keep their tokens.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "auth/account.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::online {

// One cached service token; expires is unix seconds, 0 when the service gave none.
struct Token {
  std::string token;
  std::uint64_t expires = 0;
};

// A failed sign-in or cosmetics request. refused: the service (or the game
// services) answered no, or sent what can't be used; false when they couldn't
// be reached, had a server problem, or a step on this PC failed.
struct ServiceFailure {
  bool refused = false;
  std::string message;
};

template <class T>
using ServiceResult = std::expected<T, ServiceFailure>;

// A token is reused while more than this many seconds are left.
inline constexpr std::uint64_t kTokenMargin = 86'400;

// data_dir()/"cosmetics-tokens.json".
std::filesystem::path tokens_path();

// The token file by account uuid (as the account book stores it). A missing,
// unreadable or malformed file is empty, and so is a file in which any entry
// lacks "token" or "expires" or holds one of the wrong type.
std::map<std::string, Token> read_tokens();

// The account's uuid as the service names players: without "-", lower-cased.
std::string service_uuid(std::string_view uuid);

// The account's service token: the cached one when it has more than
// kTokenMargin seconds left (unless force), else a new sign-in, stored under
// the account's uuid. Every token goes through add_secret; no failure
// sentence holds a token or key.
ServiceResult<std::string> service_sign_in(const auth::Account& account, bool force);

// Drops the account's entry from the token file (nothing when it has none).
// Failure: the file system's description.
Result<> forget_service_token(const std::string& uuid);

}  // namespace cv::online

CV_RECORD(cv::online::Token, token, expires)
