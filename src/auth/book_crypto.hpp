#pragma once
// Protection of the account book for the current user: AES-256-GCM with a key
// kept in the desktop's secret store when one answers, else in the 0600 file
// "accounts.key" under the config folder. A sealed blob is the 12-byte nonce,
// the cipher text and the 16-byte tag. Blocking (secret store, key file); no
// locks of its own: callers hold the book's lock.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::auth {

// Failure: "The keyring couldn't encrypt the account file." (no key can be made or kept)
Result<std::string> seal_book_text(std::string_view plain);

// Tries every key within reach (the secret store's, the key file's); nothing
// when none opens the blob.
std::optional<std::string> open_book_blob(std::string_view blob);

// False when the secret store does not answer: a book sealed with a key kept
// there may open again once it does.
bool key_store_answers();

// True when "accounts.key" exists, whether or not it holds a usable key.
bool key_file_exists();

}  // namespace cv::auth
