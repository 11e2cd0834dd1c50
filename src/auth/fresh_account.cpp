/*
 * Picks the account that plays and returns it as stored while its game token lasts, or renews it
 * over the network first. A renewal trades the refresh token for an access token, runs
 * sign_in_chain with it and writes the result back. The book is read under its lock, released for
 * the network calls, then read again for the write, so store_renewed must work on the newer copy.
 */
#include "auth/account.hpp"

#include <algorithm>

#include "auth/book.hpp"
#include "auth/services.hpp"
#include "auth/sign_in.hpp"
#include "auth/token_chain.hpp"
#include "base/clock.hpp"

namespace cv::auth {
namespace {

constexpr std::uint64_t kMargin = 600;

// The result points into book and is valid only while that book is unchanged. A selection that
// matches no account falls back to the first one.
const Account* playing(const Book& book) {
  if (book.accounts.empty()) return nullptr;
  for (const auto& a : book.accounts)
    if (a.uuid == book.selected) return &a;
  return &book.accounts.front();
}

// Puts the renewed account in place of the old one in the book as it is now,
// so that a removal or a selection made during the renewal stays. The new
// account becomes selected only if the selection is still what it was.
Result<> store_renewed(const std::string& old_uuid, const std::string& old_selected,
                       const Account& renewed) {
  auto held = book_lock();
  Book book = load_book();
  auto at = std::find_if(book.accounts.begin(), book.accounts.end(),
                         [&](const Account& a) { return a.uuid == old_uuid; });
  // Nothing is written, so the removal stands; fresh_account still returns the renewed account to
  // its caller.
  if (at == book.accounts.end()) return {};  // signed out meanwhile
  *at = renewed;
  // With no selection before and after, both are "" and the renewed account becomes the explicit
  // choice.
  if (book.selected == old_selected) book.selected = renewed.uuid;
  return save_book(book);
}

}  // namespace

Result<Account> fresh_account() {
  Book book;
  {
    auto held = book_lock();
    book = load_book();
  }
  const Account* chosen = playing(book);
  if (!chosen)
    return fail("Add your Microsoft account (the account button at the top right) before playing.");
  Account stored = *chosen;
  // With mc_expires at 10000, the stored token is returned at 9399 but renewed at 9400.
  if (unix_seconds() + kMargin < stored.mc_expires) return stored;

  auto id = client_id_to_send();
  if (!id) return std::unexpected(id.error());
  auto answer = post_form(std::string(kMicrosoftBase) + std::string(kTokenPath),
                          {{"grant_type", "refresh_token"},
                           {"client_id", *id},
                           {"refresh_token", stored.refresh_token},
                           {"scope", std::string(kScope)}});
  if (!answer) return std::unexpected(answer.error());
  auto access = answer->is_object() ? answer->find("access_token") : answer->end();
  if (!answer->is_object() || access == answer->end() || !access->is_string())
    return fail(
        "Your Microsoft sign-in has expired. Sign out of the account (top right) and add it "
        "again.");
  // An answer without a new, non-empty refresh token keeps the old one, so the next renewal still
  // has a token to send.
  std::string keep = stored.refresh_token;
  if (auto it = answer->find("refresh_token");
      it != answer->end() && it->is_string() && !it->get<std::string>().empty())
    keep = it->get<std::string>();

  auto renewed = sign_in_chain(access->get<std::string>(), keep);
  if (!renewed) return std::unexpected(renewed.error());
  if (auto saved = store_renewed(stored.uuid, book.selected, *renewed); !saved)
    return std::unexpected(saved.error());
  return *renewed;
}

}  // namespace cv::auth
