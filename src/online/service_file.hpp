#pragma once
// The service file the in-game client mod reads (".corvane/service.json"):
// the launching account's service token, when it expires, whose it is and
// whether friends may see the server. Written whole and owner-only after a
// sign-in; the launcher never reads or deletes it.
#include "auth/account.hpp"

namespace cv::online {

// Starts write_service_file_now as a task of its own and returns at once;
// the launch never waits for it or looks at its outcome.
void write_service_file(auth::Account account);

// Signs in (a cached token with more than a day left is reused without a
// request) and writes the file. A failed sign-in or write leaves the file as
// it was and is not reported. Blocking (file and network).
void write_service_file_now(const auth::Account& account);

}  // namespace cv::online
