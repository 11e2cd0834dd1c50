#include "cosmetics/commands.hpp"

#include "auth/account.hpp"
#include "cosmetics/look_file.hpp"
#include "cosmetics/me.hpp"

namespace cv::cosmetics {

Result<CosmeticsView> cosmetics_get() {
  auto account = auth::fresh_account();
  if (!account) return CosmeticsView{.store = store_request()};
  auto me = me_request("GET", std::nullopt, *account);
  CosmeticsView view{.name = account->name, .store = store_request()};
  if (me) {
    view.look = me->look;
    view.owned = me->owned;
  } else {
    view.look = read_look_file(account->uuid);
    // Sentences that end in a full stop ("... (HTTP 502).") get no second one.
    const std::string& message = me.error().message;
    view.problem = me.error().refused    ? message
                   : message.ends_with('.') ? message + " This is what this PC saved last."
                                            : message + ". This is what this PC saved last.";
  }
  return view;
}

Result<SavedLook> cosmetics_set(Look look) {
  auto account = auth::fresh_account();
  if (!account) return std::unexpected(account.error());
  const Look previous = read_look_file(account->uuid);
  // Written before anything is sent: the player's own game shows it even
  // when the service can't be reached.
  write_look_file(account->uuid, look);
  auto me = me_request("PUT", look, *account);
  if (me) return SavedLook{me->look, true, me->owned};
  if (me.error().refused) {
    write_look_file(account->uuid, previous);
    return fail(me.error().message);
  }
  return SavedLook{std::move(look), false, ordered_json::array()};
}

}  // namespace cv::cosmetics
