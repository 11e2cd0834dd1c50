/*
 * Reads and changes the player's profile on the game services. Commands get an account from
 * auth::fresh_account before anything is sent, then either read the profile or go through
 * change_then_read, which sends one change and, once the service accepts it, reads the profile
 * again. Both paths judge the answer with skin_call_error, so refusals are worded in one place.
 * Missing or mistyped profile fields fall back to defaults, and a picture that can't be fetched
 * leaves the skin empty instead of failing the profile.
 */
#include "skins/profile.hpp"

#include <algorithm>

#include "auth/account.hpp"
#include "auth/services.hpp"
#include "base/clock.hpp"
#include "base/unicode.hpp"
#include "skins/library.hpp"

namespace cv::skins {
namespace {

constexpr std::string_view kCrlf = "\r\n";

net::Headers bearer(std::string_view token) {
  return {{"Authorization", "Bearer " + std::string(token)}};
}

// The fallback covers a non-object, a missing key and a value of another type. An empty string
// that is present is kept, so an alias of "" does not turn into "Cape".
std::string text_or(const json& object, std::string_view key, std::string fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool is_active(const json& element) {
  return element.is_object() && text_or(element, "state", "") == "ACTIVE";
}

// The active skin's picture as a data URL; "" when it cannot be had.
std::string fetch_picture(std::string url) {
  // Swaps the seven characters of the scheme so the picture is asked for over TLS.
  if (auto at = url.find("http://"); at != std::string::npos) url.replace(at, 7, "https://");
  auto answer = net::http_client().send({.method = "GET", .url = url});
  // The status isn't consulted: a body that doesn't start like a PNG, such as an error page, gives
  // "".
  if (!answer || !answer->body.starts_with("\x89PNG")) return "";
  return png_data_url(answer->body);
}

// Reads four bytes from at on without a bounds check; check_skin_upload asks for 25 bytes before
// it reads at 16 and 20.
std::uint32_t big_endian_at(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// A change, then the profile as the service holds it afterwards.
Result<SkinProfile> change_then_read(std::string_view token, net::Request request,
                                     bool wrap_unsent) {
  auto answer = net::http_client().send(request);
  if (!answer) {
    // wrap_unsent picks the wording for a request that got no answer; a refusal by the service
    // reads the same either way.
    if (wrap_unsent) return fail("Couldn't reach Minecraft (" + answer.error().text + ")");
    return fail(answer.error().text);
  }
  auto checked = skin_call_error(*answer);
  if (!checked) return std::unexpected(checked.error());
  return read_profile(token);
}

}  // namespace

std::string profile_url() { return std::string(auth::kGameServicesBase) + "/minecraft/profile"; }

Result<json> skin_call_error(const net::Response& answer) {
  auto parsed = parse_json(answer.body);
  // A body that isn't JSON becomes null, on which text_or gives its fallback. With a 2xx status
  // that still counts as success.
  json value = parsed ? std::move(*parsed) : json(nullptr);
  int status = answer.head.status;
  if (status >= 200 && status <= 299) return value;
  // 401 and 429 are handled before errorMessage is looked at, so their own sentences win over the
  // service's text. A 500 without that text ends in "(error 500)."
  if (status == 401)
    return fail("Minecraft didn't accept the sign-in. Sign out of the account and add it again.");
  if (status == 429) return fail("Minecraft is limiting skin changes right now. Try again in a minute.");
  std::string said = text_or(value, "errorMessage", "");
  if (!said.empty()) return fail(said);
  return fail("Minecraft's skin service said no (error " + std::to_string(status) + ").");
}

CapeEntry read_capes(const json& element) {
  return {text_or(element, "id", ""), text_or(element, "alias", "Cape"), is_active(element)};
}

Result<SkinProfile> read_profile(std::string_view game_token) {
  auto answer =
      net::http_client().send({.method = "GET", .url = profile_url(), .headers = bearer(game_token)});
  if (!answer) return fail("Couldn't reach Minecraft (" + answer.error().text + ")");
  auto value = skin_call_error(*answer);
  if (!value) return std::unexpected(value.error());
  // The conditional yields a json of its own, which this reference keeps alive to the end of the
  // function. An answer that is no object reads as an empty one, giving a profile of defaults.
  const json& doc = value->is_object() ? *value : json::object();

  SkinProfile profile;
  profile.name = text_or(doc, "name", "");
  if (auto skins = doc.find("skins"); skins != doc.end() && skins->is_array()) {
    // The first active skin counts. With none, variant stays "classic" and skin stays "".
    auto active = std::find_if(skins->begin(), skins->end(), is_active);
    if (active != skins->end()) {
      profile.variant = lower_text(text_or(*active, "variant", "classic"));
      profile.skin = fetch_picture(text_or(*active, "url", ""));
    }
  }
  if (auto capes = doc.find("capes"); capes != doc.end() && capes->is_array())
    for (const auto& cape : *capes) profile.capes.push_back(read_capes(cape));
  return profile;
}

std::string skin_upload_body(std::string_view boundary, std::string_view variant,
                             std::string_view png) {
  std::string body;
  auto add = [&](std::string_view piece) { body.append(piece); };
  add("--"), add(boundary), add(kCrlf);
  // The first line break ends the header, the second is the blank line that must stand before the
  // part's content.
  add("Content-Disposition: form-data; name=\"variant\""), add(kCrlf), add(kCrlf);
  add(variant), add(kCrlf);
  add("--"), add(boundary), add(kCrlf);
  add("Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\""), add(kCrlf);
  add("Content-Type: image/png"), add(kCrlf), add(kCrlf);
  add(png);
  // The line break in front of the boundary belongs to the delimiter, not to the picture. The "--"
  // after it marks the end of the whole body.
  add(kCrlf), add("--"), add(boundary), add("--"), add(kCrlf);
  return body;
}

Result<> check_skin_upload(std::string_view png) {
  if (png.size() < 25 || !png.starts_with("\x89PNG")) return fail("That isn't a PNG picture.");
  std::uint32_t width = big_endian_at(png, 16), height = big_endian_at(png, 20);
  // 64 by 32 passes; a 128 by 128 picture is refused with its own measures in the sentence.
  if (width != 64 || (height != 64 && height != 32))
    return fail("That picture is " + std::to_string(width) + " by " + std::to_string(height) +
                ". A skin is 64 by 64 pixels.");
  return {};
}

Result<SkinProfile> get_profile() {
  auto account = auth::fresh_account();
  if (!account) return std::unexpected(account.error());
  return read_profile(account->mc_token);
}

Result<SkinProfile> upload_skin(SkinUpload upload) {
  std::string_view png(reinterpret_cast<const char*>(upload.png.data()), upload.png.size());
  // Checked before the account is fetched, so a wrong picture is refused without any request.
  auto checked = check_skin_upload(png);
  if (!checked) return std::unexpected(checked.error());
  auto account = auth::fresh_account();
  if (!account) return std::unexpected(account.error());
  // The same boundary has to go into the body and the content-type header, or the service can't
  // find the parts.
  std::string boundary = "corvane" + std::to_string(unix_seconds());
  net::Request request{.method = "POST", .url = profile_url() + "/skins",
                       .headers = bearer(account->mc_token),
                       .body = skin_upload_body(boundary, upload.variant, png)};
  request.headers.emplace_back("content-type", "multipart/form-data; boundary=" + boundary);
  return change_then_read(account->mc_token, std::move(request), true);
}

Result<SkinProfile> reset_skin() {
  auto account = auth::fresh_account();
  if (!account) return std::unexpected(account.error());
  return change_then_read(account->mc_token,
                          {.method = "DELETE", .url = profile_url() + "/skins/active",
                           .headers = bearer(account->mc_token)},
                          false);
}

Result<SkinProfile> set_cape(std::string id) {
  auto account = auth::fresh_account();
  if (!account) return std::unexpected(account.error());
  // An empty id takes the cape off: DELETE without a body. Any other id is sent by PUT as
  // {"capeId": id}, with dump doing the escaping.
  net::Request request{.method = id.empty() ? "DELETE" : "PUT",
                       .url = profile_url() + "/capes/active",
                       .headers = bearer(account->mc_token)};
  if (!id.empty()) {
    request.body = json{{"capeId", id}}.dump();
    request.headers.emplace_back("content-type", "application/json");
  }
  return change_then_read(account->mc_token, std::move(request), false);
}

}  // namespace cv::skins
