/*
 * Signs a player in with Microsoft's device code flow and stores the resulting account as the
 * selected one. login_start obtains the code; login_poll then asks for the token at intervals,
 * passes it through sign_in_chain and saves the account under the book's lock. The polls are
 * steered by a shared generation number: a start or a cancel raises it, and a poll that finds it
 * changed stops. A second shared state, behind its own mutex, records the code being waited on so
 * that login_running can show it.
 */
#include "auth/sign_in.hpp"
#include "auth/commands.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "auth/book.hpp"
#include "auth/services.hpp"
#include "auth/token_chain.hpp"
#include "base/events.hpp"
#include "base/replaceable.hpp"
#include "base/runtime.hpp"
#include "base/endpoints.hpp"
#include "base/text.hpp"
#include "net/query.hpp"

namespace cv::auth {
namespace {

// Raised by login_start and login_cancel. A poll remembers the value it began with, so one
// increment ends all older polls without a list of them.
std::atomic<std::uint64_t> login_generation{0};

// The sign-in a page shows: the code login_start last answered, and the poll
// waiting on it, so a page that starts again meanwhile shows the same dialog.
struct SignInShown {
  std::mutex lock;
  DeviceCode started;      // login_start's last answer
  std::uint64_t poll = 0;  // the poll under way, 0 for none
  std::uint64_t poll_generation = 0;
  DeviceCode polled;
  std::uint64_t polls = 0;
};

SignInShown& shown() {
  static SignInShown state;
  return state;
}

// Marks a poll of the code login_start answered as under way until it ends;
// its end goes to every page as "login": {accounts} or {error}.
class PollUnderWay {
 public:
  PollUnderWay(const std::string& device_code, std::uint64_t generation) {
    auto& state = shown();
    std::lock_guard held(state.lock);
    // A poll of an empty or outdated code still runs, but keeps id_ at 0: it is not shown and
    // sends no event.
    if (device_code.empty() || state.started.device_code != device_code) return;
    id_ = ++state.polls;
    state.poll = id_;
    state.poll_generation = generation;
    state.polled = state.started;
  }
  PollUnderWay(const PollUnderWay&) = delete;
  PollUnderWay& operator=(const PollUnderWay&) = delete;
  ~PollUnderWay() { leave(); }

  Result<ordered_json> end(Result<ordered_json> outcome) {
    if (id_ == 0) return outcome;
    // Leaves before the event goes out, so a page that reacts to it by calling login_running no
    // longer finds this poll. The destructor's second call then changes nothing; it is there for a
    // poll that ends by an exception.
    leave();
    emit("login", outcome ? ordered_json{{"accounts", *outcome}}
                          : ordered_json{{"error", outcome.error().message}});
    return outcome;
  }

 private:
  void leave() {
    auto& state = shown();
    std::lock_guard held(state.lock);
    // Two polls of the same code can overlap. If poll 1 ends after poll 2 has registered,
    // state.poll is 2 and must stay.
    if (id_ != 0 && state.poll == id_) state.poll = 0;
  }

  std::uint64_t id_ = 0;
};

Replaceable<std::string>& client_id() {
  static Replaceable<std::string> current(std::string(endpoints().oauth_client_id));
  return current;
}

Replaceable<PollTiming>& timing() {
  // The steady clock keeps the deadline unaffected by changes to the system time. The sleep's
  // result can be ignored because poll_until_done asks stopping() itself after waking.
  static Replaceable<PollTiming> current(
      PollTiming{[] { return std::chrono::steady_clock::now(); },
                 [](std::chrono::seconds s) { (void)pause_unless_stopping(s); }});
  return current;
}

std::string microsoft_url(std::string_view path) {
  return std::string(kMicrosoftBase) + std::string(path);
}

// A negative number, a fraction or a number sent as text counts as missing: -1 and "5" both give
// the fallback.
std::uint64_t count_or(const json& value, const char* key, std::uint64_t fallback) {
  if (!value.is_object()) return fallback;
  auto it = value.find(key);
  if (it == value.end()) return fallback;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return fallback;
}

std::string text_or_empty(const json& value, const char* key) {
  if (!value.is_object()) return "";
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : "";
}

// The pointer leads into value, so it must not be used after value is gone or changed. Unlike
// text_or_empty, it tells a missing member from an empty string.
const std::string* string_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Length of the Unicode white-space character at the start (or end) of s, else 0.
std::size_t space_at(std::string_view s, bool at_end) {
  static constexpr std::string_view kMulti[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (s.empty()) return 0;
  char c = at_end ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Matches whole multi-byte sequences, so first_line removes complete characters and never cuts
  // one in half.
  for (auto m : kMulti)
    if (at_end ? s.ends_with(m) : s.starts_with(m)) return m.size();
  return 0;
}

Result<ordered_json> store_account(const Account& account) {
  auto held = book_lock();
  Book book = load_book();
  // Signing in again with a known account replaces its entry and moves it to the end of the list,
  // so a uuid does not appear twice.
  std::erase_if(book.accounts, [&](const Account& a) { return a.uuid == account.uuid; });
  book.accounts.push_back(account);
  book.selected = account.uuid;
  if (auto saved = save_book(book); !saved) return std::unexpected(saved.error());
  return accounts_reply(account_list(book));
}

}  // namespace

std::string oauth_client_id() { return client_id().get(); }

std::string set_oauth_client_id(std::string id) { return client_id().replace(std::move(id)); }

Result<std::string> client_id_to_send() {
  auto id = oauth_client_id();
  if (id.empty())
    return fail(
        "This build of the launcher has no Microsoft application id, so it can't sign you in.");
  return id;
}

PollTiming set_poll_timing(PollTiming other) { return timing().replace(std::move(other)); }

// " Code expired.\r\nTrace" is cut at the line feed, loses the carriage return, then the leading
// space, and gives "Code expired." Text that starts with a line feed gives "".
std::string first_line(std::string_view text) {
  auto end = text.find('\n');
  if (end != std::string_view::npos) {
    text = text.substr(0, end);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  while (std::size_t n = space_at(text, false)) text.remove_prefix(n);
  while (std::size_t n = space_at(text, true)) text.remove_suffix(n);
  return std::string(text);
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  return net::query_string(fields);
}

Result<json> post_form(const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& fields) {
  // The HTTP status is not examined here: an answer whose JSON body carries an error comes back as
  // a value, and the callers read its members. Failure means no answer or a body that is not JSON.
  auto answer =
      net::http_client().send({.method = "POST",
                               .url = url,
                               .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                               .body = form_body(fields)});
  if (!answer) return fail("Couldn't reach Microsoft (" + answer.error().text + ")");
  auto value = parse_strict(answer->body);
  if (!value) return fail("error decoding response body");
  return value;
}

Result<DeviceCode> login_start() {
  // Raised before the request, so older polls end even when this start fails.
  login_generation.fetch_add(1);
  auto id = client_id_to_send();
  if (!id) return std::unexpected(id.error());
  auto value = post_form(microsoft_url(kDeviceCodePath),
                         {{"client_id", *id}, {"scope", std::string(kScope)}});
  if (!value) return std::unexpected(value.error());
  if (const auto* description = string_member(*value, "error_description"))
    return fail(excerpt(first_line(*description)));
  // Members missing from the answer become "" or the defaults: ask every 5 seconds, for 900
  // seconds.
  DeviceCode code{text_or_empty(*value, "user_code"), text_or_empty(*value, "verification_uri"),
                  text_or_empty(*value, "device_code"), count_or(*value, "interval", 5),
                  count_or(*value, "expires_in", 900)};
  {
    // The lock is taken after the network call, so login_running is not held up by a slow answer.
    auto& state = shown();
    std::lock_guard held(state.lock);
    state.started = code;
  }
  return code;
}

namespace {

Result<ordered_json> poll_until_done(const std::string& device_code, std::uint64_t generation,
                                     std::uint64_t interval, std::uint64_t expires_in) {
  auto id = client_id_to_send();
  if (!id) return std::unexpected(id.error());
  // Copied once, so a timing replaced meanwhile does not give this poll a deadline from one clock
  // and the current time from another.
  PollTiming clock = timing().get();
  // The caller's numbers are bounded: 10 seconds become 60, 900 stay, 7200 become 1800. The
  // interval gets at least 1 second, so that 0 cannot turn the loop into requests without a pause.
  const auto deadline =
      clock.now() + std::chrono::seconds(std::clamp<std::uint64_t>(expires_in, 60, 1800));
  auto wait = std::chrono::seconds(std::clamp<std::uint64_t>(interval, 1, 30));
  constexpr std::string_view kExpired = "The code expired. Close this and try again.";
  for (;;) {
    // Sleeps before the first request too. The checks come after the wait, so a cancel takes
    // effect at waking and no further request is sent.
    clock.sleep(wait);
    // The launcher's end cancels the wait as the player's cancel does.
    if (login_generation.load() != generation || stopping()) return fail("cancelled");
    if (clock.now() > deadline) return fail(std::string(kExpired));
    auto value = post_form(microsoft_url(kTokenPath),
                           {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                            {"client_id", *id},
                            {"device_code", device_code}});
    // A lost connection or an unreadable answer is not the end: the loop asks again until the
    // deadline.
    if (!value) continue;
    if (const auto* access = string_member(*value, "access_token")) {
      auto account = sign_in_chain(*access, text_or_empty(*value, "refresh_token"));
      if (!account) return std::unexpected(account.error());
      return store_account(*account);
    }
    if (const auto* error = string_member(*value, "error")) {
      if (*error == "authorization_pending") continue;
      // The longer wait stays for the rest of the poll and is not clamped again: 5 seconds become
      // 10, then 15.
      if (*error == "slow_down") {
        wait += std::chrono::seconds(5);
        continue;
      }
      if (*error == "authorization_declined") return fail("Sign-in was declined.");
      if (*error == "expired_token") return fail(std::string(kExpired));
    }
    // Reached for error codes not handled above, and for answers with neither a token nor an
    // error.
    if (const auto* description = string_member(*value, "error_description"))
      return fail(excerpt(first_line(*description)));
    return fail("Microsoft sign-in failed.");
  }
}

}  // namespace

Result<ordered_json> login_poll(std::string device_code, std::uint64_t interval,
                                std::uint64_t expires_in) {
  // Read once, before anything else, and handed to both users. If poll_until_done read it itself,
  // a cancel arriving in between would look like the starting value and be missed.
  const std::uint64_t generation = login_generation.load();
  PollUnderWay under_way(device_code, generation);
  return under_way.end(poll_until_done(device_code, generation, interval, expires_in));
}

Result<ordered_json> login_running() {
  auto& state = shown();
  // Held across the check and the copy, so the code returned belongs to the poll that was checked.
  std::lock_guard held(state.lock);
  // A cancel or a new start ends the poll at its next wake: it is no longer shown.
  if (state.poll == 0 || state.poll_generation != login_generation.load()) return ordered_json(nullptr);
  return record_to_json(state.polled);
}

Result<> login_cancel() {
  login_generation.fetch_add(1);
  return {};
}

}  // namespace cv::auth
