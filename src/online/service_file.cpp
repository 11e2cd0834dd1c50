/*
 * Signs the account in and hands its token, expiry and uuid to the client mod through a file in
 * the shared folder, ending quietly when a step fails.
 */
#include "online/service_file.hpp"

#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "base/settings.hpp"
#include "base/state_files.hpp"
#include "online/service_sign_in.hpp"
#include "online/shared_folder.hpp"

namespace cv::online {

void write_service_file(auth::Account account) {
  spawn_task([account = std::move(account)] { write_service_file_now(account); });
}

void write_service_file_now(const auth::Account& account) {
  auto token = service_sign_in(account, false);
  if (!token) return;
  // Read after the sign-in, which stores a new token's expiry there but returns only the token;
  // without an entry the expiry is written as 0.
  auto tokens = read_tokens();
  auto entry = tokens.find(account.uuid);
  // Free-form: the keys in ascending byte order, as the client mod reads them.
  ordered_json file = {{"expires", entry == tokens.end() ? 0 : entry->second.expires},
                       {"shareServer", load_settings().friends_presence},
                       {"token", *token},
                       {"uuid", service_uuid(account.uuid)}};
  if (!make_shared_folder()) return;
  (void)write_json_file(shared_dir() / "service.json", file, FileAccess::owner_only);
}

}  // namespace cv::online
