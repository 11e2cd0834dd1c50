/*
 * Sends requests to the two catalogues and turns each outcome into parsed JSON or a sentence for
 * the player. The public functions build a request and pick a Road; send or send_all streams it
 * into an Answer, whose take_head and take_piece can stop the transfer early, and Answer::read
 * then picks the result. The Road travels along because the wording depends on both the catalogue
 * and the method. The CurseForge key comes from a replaceable slot, or from the build's endpoints
 * when that slot is empty.
 */
#include "mods/catalogue.hpp"

#include <utility>

#include "base/replaceable.hpp"
#include "base/endpoints.hpp"
#include "console/redaction.hpp"
#include "net/http.hpp"

namespace cv::mods {
namespace {

enum class Road { modrinth_get, modrinth_post, curseforge_get, curseforge_post };

bool is_modrinth(Road road) { return road == Road::modrinth_get || road == Road::modrinth_post; }
bool is_get(Road road) { return road == Road::modrinth_get || road == Road::curseforge_get; }

std::string catalogue_name(Road road) { return is_modrinth(road) ? "Modrinth" : "CurseForge"; }

std::string status_sentence(Road road, int status) {
  const std::string name = catalogue_name(road);
  // Only a GET names a project in this sense; a POST's 404 falls through to the plain "answered
  // 404." at the end.
  if (status == 404 && is_get(road)) return name + " doesn't have that project.";
  if (is_modrinth(road)) {
    if (status == 429) return "Modrinth asked us to slow down. Try again in a minute.";
  } else if (status == 401 || status == 403) {
    return "CurseForge turned the launcher's key away. Try again later.";
  }
  return name + " answered " + std::to_string(status) + ".";
}

// One answer as it arrives. The body of a refusal is never read, unless
// any_status: then it is read and parsed like an answer's.
struct Answer {
  bool any_status = false;
  int refused = 0;
  bool oversized = false;
  std::string body;

  // False means the rest isn't wanted. A declared length over the limit ends the transfer before a
  // byte of the body is stored.
  bool take_head(const net::ResponseHead& head) {
    if (head.status != 200 && !any_status) refused = head.status;
    else if (head.content_length && *head.content_length > kMaxAnswerBytes) oversized = true;
    return refused == 0 && !oversized;
  }
  bool take_piece(std::string_view piece) {
    // The head may give no length, so the received bytes are counted too. The check comes before
    // the append, so body never grows past kMaxAnswerBytes; an answer of exactly that size passes.
    if (body.size() + piece.size() > kMaxAnswerBytes) {
      oversized = true;
      return false;
    }
    body.append(piece);
    return true;
  }
  Result<json> read(Road road, const net::HttpResult<>& done) const {
    const std::string name = catalogue_name(road);
    // The answer's own flags come before the client's result: a transfer stopped by take_head or
    // take_piece may count as failed there, and would otherwise be told as "Couldn't reach".
    if (refused) return fail(status_sentence(road, refused));
    if (oversized) return fail(name + " sent an answer too large to read.");
    if (!done) {
      // An error in the body means the catalogue was reached, so the client's text stands alone.
      if (done.error().kind == net::ErrorKind::body) return fail(done.error().text);
      return fail("Couldn't reach " + name + " (" + done.error().text + ")");
    }
    auto value = parse_json_bounded(body, static_cast<int>(kMaxAnswerDepth));
    if (!value) return fail("error decoding response body");
    return std::move(*value);
  }
};

Result<json> send(Road road, const net::Request& request, bool any_status = false) {
  Answer answer{.any_status = any_status};
  auto done = net::http_client().stream(
      request, [&](const net::ResponseHead& head) { return answer.take_head(head); },
      [&](std::string_view piece) { return answer.take_piece(piece); });
  return answer.read(road, done);
}

std::vector<Result<json>> send_all(Road road, const std::vector<net::Request>& requests) {
  // Sized once and never grown: the callbacks below hold references to its elements, which a
  // reallocation would leave dangling.
  std::vector<Answer> answers(requests.size());
  std::vector<net::Streamed> transfers;
  for (std::size_t i = 0; i < requests.size(); ++i)
    transfers.push_back({&requests[i],
                         [&answer = answers[i]](const net::ResponseHead& head) { return answer.take_head(head); },
                         [&answer = answers[i]](std::string_view piece) { return answer.take_piece(piece); }});
  auto done = net::http_client().stream_all(transfers);
  std::vector<Result<json>> results;
  // Transfers were added in request order, so index i means the same request in answers, done and
  // the results. One failure fills only its own place.
  for (std::size_t i = 0; i < requests.size(); ++i) results.push_back(answers[i].read(road, done[i]));
  return results;
}

std::string compact(const json& body) {
  // An indent of -1 keeps the JSON on one line. With replace, invalid UTF-8 in a string becomes
  // the replacement character; the default handler would throw.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

net::Headers curseforge_headers(std::string_view key) {
  return {{"x-api-key", std::string(key)}, {"Accept", "application/json"}};
}

// A function's static is built on first use, so the slot is ready even for a caller that runs
// during static initialisation.
Replaceable<KeySource>& key_slot() {
  static Replaceable<KeySource> slot;
  return slot;
}

}  // namespace

std::string modrinth_address(std::string_view path) {
  return std::string(endpoints().modrinth_api_base) + std::string(path);
}

Result<json> modrinth_get(std::string_view address, const QueryPairs& query) {
  return send(Road::modrinth_get, {.url = net::with_query(address, query)});
}

Result<json> modrinth_post(std::string_view address, const json& body, AnswerStatus status) {
  return send(Road::modrinth_post,
              {.method = "POST",
               .url = std::string(address),
               .headers = {{"Content-Type", "application/json"}},
               .body = compact(body)},
              status == AnswerStatus::any);
}

std::vector<Result<json>> modrinth_get_all(const std::vector<std::string>& addresses) {
  std::vector<net::Request> requests;
  for (const auto& address : addresses) requests.push_back({.url = address});
  return send_all(Road::modrinth_get, requests);
}

std::vector<Result<json>> curseforge_get_all(const std::vector<std::string>& addresses,
                                             std::string_view key) {
  std::vector<net::Request> requests;
  for (const auto& address : addresses)
    requests.push_back({.url = address, .headers = curseforge_headers(key)});
  return send_all(Road::curseforge_get, requests);
}

Result<json> curseforge_get(std::string_view address, std::string_view key,
                            const QueryPairs& query) {
  return send(Road::curseforge_get,
              {.url = net::with_query(address, query), .headers = curseforge_headers(key)});
}

Result<json> curseforge_post(std::string_view path, const json& body, std::string_view key) {
  auto headers = curseforge_headers(key);
  headers.emplace_back("Content-Type", "application/json");
  return send(Road::curseforge_post,
              {.method = "POST",
               .url = std::string(endpoints().curseforge_api_base) + "/" + std::string(path),
               .headers = std::move(headers),
               .body = compact(body)});
}

Result<std::string> curseforge_key() {
  auto source = key_slot().get();
  // A set source decides alone: if it fails or gives an empty key, the build's key is not tried.
  auto key = source ? source() : Result<std::string>(std::string(endpoints().curseforge_key));
  // The source's own error is dropped; callers see the one sentence for both a failure and an
  // empty key.
  if (!key || key->empty()) return fail(std::string(kCurseForgeUnavailable));
  // Masked wherever a text could carry it to the console or a log.
  console::add_secret(*key);
  return key;
}

KeySource set_curseforge_key_source(KeySource source) {
  return key_slot().replace(std::move(source));
}

}  // namespace cv::mods
