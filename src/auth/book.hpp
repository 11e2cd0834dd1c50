#pragma once
// The account book: the signed-in accounts and the choice of which one plays,
// sealed in "accounts.dat" (book_crypto). Every operation reads the file anew
// and writes it whole; a change holds book_lock from its read to the end of
// its write. Blocking (file, secret store). The commands take book_lock.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "auth/account.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::auth {

struct Book {
  std::string selected;  // uuid of the account that plays; "" when none is chosen
  std::vector<Account> accounts;
};

struct AccountSummary {
  std::string uuid;
  std::string name;
  bool selected = false;
};

}  // namespace cv::auth

CV_RECORD(cv::auth::Book, selected, accounts)
CV_RECORD(cv::auth::AccountSummary, uuid, name, selected)

namespace cv::auth {

std::filesystem::path accounts_path();  // data_dir()/"accounts.dat"

// The process-wide lock of the book, held across one read-modify-write.
std::unique_lock<std::mutex> book_lock();

// Never fails: missing, undecryptable or malformed content is the empty book.
Book load_book();

// Seals and writes the book (owner-only). A file that exists but does not
// open with any key within reach is first moved aside to a free
// "accounts.dat.unreadable[.N]"; while the secret store does not answer and
// there is no key file, its key may be in the keyring: it is kept in place and
// nothing is written (platform::texts::kKeyringUnreachable).
Result<> save_book(const Book& book);

std::vector<AccountSummary> account_list(const Book& book);
ordered_json accounts_reply(const std::vector<AccountSummary>& list);

// Commands.
Result<ordered_json> list_accounts();
Result<ordered_json> select_account(std::string uuid);  // "That account is gone."
Result<ordered_json> remove_account(std::string uuid);

}  // namespace cv::auth
