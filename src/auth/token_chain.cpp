/*
 * Carries one sign-in from a Microsoft access token to a filled Account, each request fed from the
 * answer before it. The access token buys a user token, that buys an XSTS token and the uhs value,
 * and the two joined buy the game token, which then authorises the profile request and also yields
 * the xuid. The first failing step ends the chain with the text to show. The string readers answer
 * "" for a field that is missing or not a string, so such a gap does not itself stop the chain.
 */
#include "auth/token_chain.hpp"

#include <utility>

#include "auth/services.hpp"
#include "base/clock.hpp"
#include "net/http.hpp"

namespace cv::auth {
namespace {

// JSON of a body; null when it is not JSON.
json body_or_null(const std::string& body) {
  auto value = parse_strict(body);
  return value ? std::move(*value) : json(nullptr);
}

// The contains test must come before at(), which throws when the path is absent. A number in the
// path indexes an array, so "/a/0/b" reads b of the first element of a.
std::string string_at(const json& value, const json::json_pointer& at) {
  if (!value.is_object() || !value.contains(at)) return "";
  const auto& found = value.at(at);
  return found.is_string() ? found.get<std::string>() : "";
}

// The key goes into the pointer unescaped, so it must hold neither "/" nor "~", which have a
// meaning there.
std::string string_of(const json& value, const char* key) {
  return string_at(value, json::json_pointer("/" + std::string(key)));
}

// Answers nothing for a code without a sentence of its own; xbox_post then falls back to the HTTP
// status.
std::optional<std::string> xerr_sentence(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("XErr");
  // Parsed JSON holds every non-negative integer as unsigned.
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  // Read as 64 bits because these codes exceed a signed 32-bit integer: 0x8015DC09 is 2148916233.
  switch (it->get<std::uint64_t>()) {
    case 0x8015DC09:
      return "This Microsoft account has no Xbox profile yet. Sign in once at " +
             std::string(kXboxSite) + ", then try again.";
    case 0x8015DC0B:
      return "Xbox Live isn't available in this account's country.";
    case 0x8015DC0C:
    case 0x8015DC0D:
      return "This account needs adult verification on " + std::string(kXboxSite) + " first.";
    case 0x8015DC0E:
      return "This is a child account: an adult has to add it to a Microsoft family first.";
    default:
      return std::nullopt;
  }
}

bool ok_status(int status) { return status >= 200 && status <= 299; }

// Any refusal by parse_strict, a repeated key included, becomes this one fixed text; the parser's
// own message is dropped.
Result<json> game_json(const net::Response& response) {
  auto value = parse_strict(response.body);
  if (!value) return fail("error decoding response body");
  return value;
}

// Seconds the game token lasts. A missing, negative, fractional or textual expires_in counts as
// 86400, one day.
std::uint64_t lifetime(const json& value) {
  if (value.is_object()) {
    auto it = value.find("expires_in");
    if (it != value.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return 86400;
}

// Takes the standard and the URL-safe alphabet alike, padded or not, but refuses white space,
// unlike decode_base64. For "eyJ" the values 30, 50 and 9 make 18 bits: the bytes "{" and the
// double quote come out, and the last 2 bits are dropped.
std::optional<std::string> decode_base64_any(std::string_view text) {
  std::string out;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    if (c == '=') break;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+' || c == '-')
      v = 62;
    else if (c == '/' || c == '_')
      v = 63;
    else
      return std::nullopt;
    // Old bits may run off the top of the unsigned value, since at most the low 12 are still
    // unread here.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace

// A 2xx answer whose body is not JSON succeeds with null, from which the callers read empty
// strings.
Result<json> xbox_post(const std::string& url, const json& body) {
  net::Request request{
      .method = "POST",
      .url = url,
      .headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
      .body = body.dump(-1, ' ', false, json::error_handler_t::replace)};
  auto answer = net::http_client().send(request);
  if (!answer) return fail("Couldn't reach Xbox Live (" + answer.error().text + ")");
  // Parsed before the status is judged, because a refusal carries its XErr code in the body.
  json value = body_or_null(answer->body);
  if (ok_status(answer->head.status)) return value;
  if (auto sentence = xerr_sentence(value)) return fail(*sentence);
  return fail("Xbox sign-in failed (" + net::status_text(answer->head.status) + ").");
}

// Reads the part between the first and second dot, or all after the first when there is no second:
// "h.p.s" gives "p".
std::string xuid_from_token(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return "";
  auto rest = token.substr(first + 1);
  auto payload = rest.substr(0, rest.find('.'));
  auto bytes = decode_base64_any(payload);
  if (!bytes) return "";
  auto value = parse_strict(*bytes);
  if (!value || !value->is_object() || !value->contains("xuid")) return "";
  const auto& xuid = (*value)["xuid"];
  // A numeric claim is written out as its digits, so 2535 becomes "2535".
  return xuid.is_string() ? xuid.get<std::string>() : xuid.dump();
}

Result<Account> sign_in_chain(std::string_view access_token, std::string_view refresh_token) {
  // json (std::map) writes these free maps' keys in byte order.
  json user_body = {{"Properties",
                     {{"AuthMethod", "RPS"},
                      {"RpsTicket", "d=" + std::string(access_token)},
                      {"SiteName", kXboxUserHost}}},
                    {"RelyingParty", kXboxRelyingParty},
                    {"TokenType", "JWT"}};
  auto user = xbox_post(std::string(kXboxUserBase) + "/user/authenticate", user_body);
  if (!user) return std::unexpected(user.error());
  std::string user_token = string_of(*user, "Token");

  // The braces around user_token make an array of one string, not a bare string.
  json xsts_body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {user_token}}}},
                    {"RelyingParty", kGameRelyingParty},
                    {"TokenType", "JWT"}};
  auto xsts = xbox_post(std::string(kXstsBase) + "/xsts/authorize", xsts_body);
  if (!xsts) return std::unexpected(xsts.error());
  std::string uhs = string_at(*xsts, json::json_pointer("/DisplayClaims/xui/0/uhs"));
  std::string xsts_token = string_of(*xsts, "Token");

  // With uhs "12" and token "ab" the value is "XBL3.0 x=12;ab".
  json login_body = {{"identityToken", "XBL3.0 x=" + uhs + ";" + xsts_token}};
  auto login = net::http_client().send(
      {.method = "POST",
       .url = std::string(kGameServicesBase) + "/authentication/login_with_xbox",
       .headers = {{"Content-Type", "application/json"}},
       .body = login_body.dump(-1, ' ', false, json::error_handler_t::replace)});
  if (!login) return fail("Couldn't reach Minecraft's servers (" + login.error().text + ")");
  // Tested ahead of the general status check, which would otherwise give 403 the plainer sentence.
  if (login->head.status == 403)
    return fail(
        "Minecraft turned this app ID away. New Azure apps need Mojang's approval first: apply "
        "at " +
        std::string(kAppReviewPage) + ".");
  if (!ok_status(login->head.status))
    return fail("Minecraft sign-in failed (" + net::status_text(login->head.status) + ").");
  auto login_value = game_json(*login);
  if (!login_value) return std::unexpected(login_value.error());
  Account account;
  account.refresh_token = std::string(refresh_token);
  account.mc_token = string_of(*login_value, "access_token");
  // Stored as an absolute time: a token received at 1000 with expires_in 3600 ends at 4600.
  account.mc_expires = unix_seconds() + lifetime(*login_value);

  auto profile =
      net::http_client().send({.method = "GET",
                               .url = std::string(kGameServicesBase) + "/minecraft/profile",
                               .headers = {{"Authorization", "Bearer " + account.mc_token}}});
  if (!profile) return fail("Couldn't reach Minecraft's servers (" + profile.error().text + ")");
  if (profile->head.status == 404)
    return fail("This Microsoft account doesn't own Minecraft: Java Edition.");
  if (!ok_status(profile->head.status))
    return fail("Couldn't read the Minecraft profile (" + net::status_text(profile->head.status) +
                ").");
  auto profile_value = game_json(*profile);
  if (!profile_value) return std::unexpected(profile_value.error());
  account.uuid = string_of(*profile_value, "id");
  account.name = string_of(*profile_value, "name");
  // An unreadable claim leaves xuid empty and the sign-in still succeeds.
  account.xuid = xuid_from_token(account.mc_token);
  return account;
}

}  // namespace cv::auth
