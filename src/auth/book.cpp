#include "auth/book.hpp"

#include <optional>

#include "auth/book_crypto.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "platform/texts.hpp"

namespace cv::auth {
namespace {

namespace fs = std::filesystem;

std::optional<Book> parse_book(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return std::nullopt;
  auto book = read_value<Book>(*value);
  if (!book) return std::nullopt;
  return std::move(*book);
}

// True when "accounts.dat" exists but its content does not open as a book:
// one too large to read, or no regular file, counts too.
bool unreadable_on_disk() {
  auto bytes = read_state_bytes(accounts_path());
  if (!bytes) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(accounts_path(), ec));
  }
  auto text = open_book_blob(*bytes);
  return !text || !parse_book(*text);
}

}  // namespace

fs::path accounts_path() { return data_dir() / "accounts.dat"; }

std::unique_lock<std::mutex> book_lock() { return lock_state_file(accounts_path()); }

Book load_book() {
  auto bytes = read_state_bytes(accounts_path());
  if (!bytes) return {};
  auto text = open_book_blob(*bytes);
  if (!text) return {};
  return parse_book(*text).value_or(Book{});
}

Result<> save_book(const Book& book) {
  fs::path target = accounts_path();
  const bool unreadable = unreadable_on_disk();
  // With no key file and a silent keyring, its key may be in that keyring,
  // out of reach for now: the file stays where it is and nothing is written.
  // Otherwise no key the launcher can reach opens it: it is unreadable for good.
  if (unreadable && !key_store_answers() && !key_file_exists())
    return fail(std::string(platform::texts::kKeyringUnreachable));
  auto sealed = seal_book_text(to_compact(record_to_json(book)));
  if (!sealed) return std::unexpected(sealed.error());
  if (unreadable)
    // Its key may still turn up: each book that no longer opens keeps a name of its own.
    if (auto moved = move_aside_unreadable(target); !moved) return moved;
  return write_file_atomically(target, *sealed, FileAccess::owner_only);
}

std::vector<AccountSummary> account_list(const Book& book) {
  std::vector<AccountSummary> out;
  for (const auto& a : book.accounts) out.push_back({a.uuid, a.name, a.uuid == book.selected});
  return out;
}

ordered_json accounts_reply(const std::vector<AccountSummary>& list) { return write_value(list); }

Result<ordered_json> list_accounts() {
  auto held = book_lock();
  return accounts_reply(account_list(load_book()));
}

Result<ordered_json> select_account(std::string uuid) {
  auto held = book_lock();
  Book book = load_book();
  bool found = false;
  for (const auto& a : book.accounts) found = found || a.uuid == uuid;
  if (!found) return fail("That account is gone.");
  book.selected = uuid;
  if (auto saved = save_book(book); !saved) return std::unexpected(saved.error());
  return accounts_reply(account_list(book));
}

Result<ordered_json> remove_account(std::string uuid) {
  auto held = book_lock();
  Book book = load_book();
  std::erase_if(book.accounts, [&](const Account& a) { return a.uuid == uuid; });
  if (book.selected == uuid) book.selected = book.accounts.empty() ? "" : book.accounts[0].uuid;
  if (auto saved = save_book(book); !saved) return std::unexpected(saved.error());
  return accounts_reply(account_list(book));
}

}  // namespace cv::auth
