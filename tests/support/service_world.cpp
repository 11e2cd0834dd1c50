/*
 * Puts a test in front of fake services with one signed-in account, and takes that down again
 * afterwards. The constructor installs the fake secret store, the clock and the routes before it
 * makes the account, because the account's token comes from the game fake and its expiry is
 * counted from `now`. sent_by then compares the service's request log before and after a call to
 * tell what the call sent.
 */
#include "support/service_world.hpp"

#include <gtest/gtest.h>

#include "auth/book.hpp"
#include "base/clock.hpp"
#include "base/paths.hpp"
#include "net/http.hpp"

namespace cv::test {

ServiceWorld::ServiceWorld() {
  reset_paths_for_tests();
  use_fake_secret_store(secrets);
  previous_clock_ = set_unix_clock([this] { return now.load(); });
  service.route();
  game.route();
  account = account_named(kUuid, "Steve");
  sign_in(account);
}

ServiceWorld::~ServiceWorld() {
  // Not cleared: a background task still running (presence, the service
  // file) then fails on this machine instead of reaching a real service.
  service.park();
  for (const char* host : {"api.minecraftservices.com", "textures.minecraft.net"})
    net::set_route(host, 1);
  set_unix_clock(previous_clock_);
  reset_paths_for_tests();
}

auth::Account ServiceWorld::account_named(std::string uuid, std::string name) const {
  // Good for a year: fresh_account never renews it.
  return {std::move(uuid), std::move(name), "2535405290", "ms-refresh-1", game.token,
          now.load() + 365 * 86400};
}

void ServiceWorld::sign_in(const auth::Account& signed_in) {
  auto held = auth::book_lock();
  auth::Book book = auth::load_book();
  // Dropping the entry with this uuid first makes a second sign-in replace the account instead of
  // adding a duplicate. The match is on exact text, so dashes and capitals count.
  std::erase_if(book.accounts, [&](const auth::Account& a) { return a.uuid == signed_in.uuid; });
  book.accounts.push_back(signed_in);
  book.selected = signed_in.uuid;
  (void)auth::save_book(book);
}

std::string ServiceWorld::sent_by(const std::function<Result<json>()>& call) const {
  std::size_t before = service.requests().size();
  auto got = call();
  auto requests = service.requests();
  if (!got) {
    EXPECT_EQ(requests.size(), before) << "a refusal sent a request";
    return got.error().message;
  }
  EXPECT_EQ(requests.size(), before + 1);
  // EXPECT_EQ does not end the function, so this check keeps back() from reading an empty list or
  // an older request.
  if (requests.size() <= before) return "nothing sent";
  const auto& r = requests.back();
  return r.method + " " + r.path + " " + r.body;
}

}  // namespace cv::test
