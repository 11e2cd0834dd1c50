/*
 * Gets an account's service token, from the token file when it lasts long enough and otherwise by
 * a new sign-in. That runs in a fixed order: a challenge from the service, the player's key pair
 * from the game services, then log_in, which signs the challenge and trades the signature for a
 * token. Each step returns its own failure and stops the rest. The token file is the only state
 * kept between calls; changes to it read, edit and write the whole map under its lock.
 */
#include "online/service_sign_in.hpp"

#include <optional>

#include "auth/services.hpp"
#include "console/redaction.hpp"
#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/endpoints.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "net/http.hpp"
#include "online/player_key.hpp"

namespace cv::online {
namespace {

// Fills the same place as a transfer error in the "Couldn't reach" sentences, so a reply that
// isn't JSON counts as not reached, with refused false.
constexpr std::string_view kDecodeFault = "error decoding response body";

ServiceFailure down(std::string message) { return {false, std::move(message)}; }
// Texts that came from outside pass the redaction point before a sentence holds them.
ServiceFailure refused(std::string_view message) { return {true, console::redact_secrets(message)}; }

std::string service_url(std::string_view path) {
  return std::string(endpoints().service_base) + std::string(path);
}

std::string unreachable_service(std::string_view fault) {
  return "Couldn't reach the cosmetics service (" + std::string(fault) + ")";
}
std::string service_problem(int status) {
  return "The cosmetics service had a problem (HTTP " + std::to_string(status) + ").";
}
std::string unreachable_mojang(std::string_view fault) {
  return "Couldn't reach Mojang (" + std::string(fault) + ")";
}

bool success(int status) { return status >= 200 && status <= 299; }

// The member as text; nothing when the value is no object or the member no string.
std::optional<std::string> string_member(const json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Both keys are checked before read_value builds the Token, and the first bad entry gives up the
// whole map.
std::optional<std::map<std::string, Token>> tokens_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, Token> out;
  for (const auto& [uuid, entry] : value.items()) {
    if (!entry.is_object() || !entry.contains("token") || !entry.contains("expires"))
      return std::nullopt;
    auto token = read_value<Token>(entry);
    if (!token) return std::nullopt;
    out.emplace(uuid, std::move(*token));
  }
  return out;
}

// Replaces the whole file, so callers hold its lock from before they read the map; otherwise an
// entry added in between would be lost.
Result<> write_tokens(const std::map<std::string, Token>& tokens) {
  return write_json_file(tokens_path(), write_value(tokens), FileAccess::owner_only);
}

// Any status outside 200..299 counts as a server problem here. Only a JSON reply without a string
// "challenge" is a refusal.
ServiceResult<std::string> ask_challenge() {
  auto answer = net::http_client().send({.method = "POST", .url = service_url("/v1/login/challenge")});
  if (!answer) return std::unexpected(down(unreachable_service(answer.error().text)));
  if (!success(answer->head.status))
    return std::unexpected(down(service_problem(answer->head.status)));
  auto value = parse_strict(answer->body);
  if (!value) return std::unexpected(down(unreachable_service(kDecodeFault)));
  auto challenge = string_member(*value, "challenge");
  if (!challenge) return std::unexpected(refused("The cosmetics service didn't answer properly."));
  return *challenge;
}

// private_key stays on this PC and only signs; log_in sends the other three on to the service.
struct Certificates {
  std::string private_key;
  std::string public_key;
  std::string key_signature;
  std::string expires_at;
};

ServiceResult<Certificates> ask_certificates(const auth::Account& account) {
  auto answer = net::http_client().send(
      {.method = "POST",
       .url = std::string(auth::kGameServicesBase) + "/player/certificates",
       .headers = {{"Authorization", "Bearer " + account.mc_token}}});
  if (!answer) return std::unexpected(down(unreachable_mojang(answer.error().text)));
  // Unlike in ask_challenge, every failing status is a refusal, even a 500, and the sentence asks
  // for a new sign-in to the account.
  if (!success(answer->head.status))
    return std::unexpected(refused("Mojang didn't hand over this account's player key (HTTP " +
                                   std::to_string(answer->head.status) +
                                   "). Sign in to the account again from Accounts."));
  auto value = parse_strict(answer->body);
  if (!value) return std::unexpected(down(unreachable_mojang(kDecodeFault)));
  const json none;
  // Refers into the reply without a copy, so value and none must outlive it. Without a "keyPair"
  // it is the null none, from which string_member reads nothing, and the reply counts as
  // incomplete.
  const json& pair = value->is_object() && value->contains("keyPair") ? (*value)["keyPair"] : none;
  auto private_key = string_member(pair, "privateKey");
  auto public_key = string_member(pair, "publicKey");
  auto key_signature = string_member(*value, "publicKeySignatureV2");
  auto expires_at = string_member(*value, "expiresAt");
  if (!private_key || !public_key || !key_signature || !expires_at)
    return std::unexpected(refused("Mojang's player key came back incomplete."));
  return Certificates{*private_key, *public_key, *key_signature, *expires_at};
}

ServiceResult<Token> log_in(const auth::Account& account, const std::string& challenge,
                            const Certificates& keys) {
  const std::string u = service_uuid(account.uuid);
  // With prefix "p", challenge "c" and uuid "AB-1" the signed text is "p|c|ab1". The body below
  // carries the same challenge and the same u, so both must change together.
  auto signature = sign_with_player_key(
      keys.private_key,
      std::string(endpoints().service_sign_in_prefix) + "|" + challenge + "|" + u);
  if (!signature) return std::unexpected(refused(signature.error().message));
  // Free-form: the keys in ascending byte order.
  ordered_json body = {{"challenge", challenge},
                       {"expiresAt", keys.expires_at},
                       {"keySignature", keys.key_signature},
                       {"name", account.name},
                       {"publicKey", pem_body(keys.public_key)},
                       {"signature", encode_base64(as_bytes(*signature))},
                       {"uuid", u}};
  auto answer = net::http_client().send({.method = "POST",
                                         .url = service_url("/v1/login/key"),
                                         .headers = {{"Content-Type", "application/json"}},
                                         .body = to_compact(body)});
  if (!answer) return std::unexpected(down(unreachable_service(answer.error().text)));
  const int status = answer->head.status;
  // Checked before parsing, since a server error's body need not be JSON. Other failing statuses
  // are parsed first because their "error" text goes into the sentence; if they aren't JSON, the
  // decode fault is reported instead.
  if (status >= 500 && status <= 599) return std::unexpected(down(service_problem(status)));
  auto value = parse_strict(answer->body);
  if (!value) return std::unexpected(down(unreachable_service(kDecodeFault)));
  if (!success(status)) {
    std::string reason = string_member(*value, "error").value_or("it said no");
    // The service's own sentence keeps its own full stop.
    if (!reason.ends_with('.') && !reason.ends_with('!') && !reason.ends_with('?')) reason += ".";
    return std::unexpected(
        refused("The cosmetics service couldn't confirm your account: " + reason));
  }
  auto token = string_member(*value, "token");
  if (!token) return std::unexpected(refused("No token came back."));
  // A missing or mistyped expiry stays 0 and doesn't fail the sign-in. Such a token never passes
  // the cache check, so the next call signs in again.
  std::uint64_t expires = 0;
  if (auto it = value->find("expires"); it != value->end())
    expires = read_value<std::uint64_t>(*it).value_or(0);
  return Token{*token, expires};
}

}  // namespace

std::filesystem::path tokens_path() { return data_dir() / "cosmetics-tokens.json"; }

// Takes no lock itself. Whoever writes the map back must hold the lock around both steps.
std::map<std::string, Token> read_tokens() {
  auto value = read_json_file(tokens_path());
  if (!value) return {};
  return tokens_from(*value).value_or(std::map<std::string, Token>{});
}

std::string service_uuid(std::string_view uuid) {
  std::string out;
  for (char c : uuid) {
    if (c == '-') continue;
    // Plain byte ranges keep the result independent of the locale; "AB-1C" becomes "ab1c".
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

ServiceResult<std::string> service_sign_in(const auth::Account& account, bool force) {
  if (!force) {
    auto tokens = read_tokens();
    auto cached = tokens.find(account.uuid);
    // At time 1,000,000 a token must expire after 1,086,400 to be reused; exactly 1,086,400 means
    // a new sign-in. The margin is added to the clock because subtracting it from a small unsigned
    // expiry would wrap round.
    if (cached != tokens.end() && cached->second.expires > unix_seconds() + kTokenMargin) {
      // A token from the file may not have been registered in this process yet, so this happens
      // before it is handed out.
      console::add_secret(cached->second.token);
      return cached->second.token;
    }
  }
  // Asked first, so when the service is down the account's private key is never fetched.
  auto challenge = ask_challenge();
  if (!challenge) return std::unexpected(challenge.error());
  auto keys = ask_certificates(account);
  if (!keys) return std::unexpected(keys.error());
  auto token = log_in(account, *challenge, *keys);
  if (!token) return std::unexpected(token.error());
  // Done before the write, so the token is registered even when storing it fails.
  console::add_secret(token->token);

  // Read again under the lock: a sign-in of another account that ended
  // meanwhile keeps its entry.
  auto held = lock_state_file(tokens_path());
  auto tokens = read_tokens();
  tokens[account.uuid] = *token;
  // A token that can't be stored fails the sign-in, with refused false because the fault lies on
  // this PC.
  if (auto written = write_tokens(tokens); !written)
    return std::unexpected(down(written.error().message));
  return token->token;
}

Result<> forget_service_token(const std::string& uuid) {
  auto held = lock_state_file(tokens_path());
  auto tokens = read_tokens();
  // Without an entry nothing is written, so signing out doesn't create a token file.
  if (tokens.erase(uuid) == 0) return {};
  return write_tokens(tokens);
}

}  // namespace cv::online
