/*
 * Collects the body of a GET in memory under a size cap and parses it as JSON. The stream
 * callbacks note why they stopped, and those notes decide the message before the client's own
 * error does.
 */
#include "net/fetch.hpp"

#include "net/http.hpp"

namespace cv::net {

Result<std::string> fetch_document(std::string_view url) {
  std::string host = message_host(url);
  int refused = 0;
  bool too_large = false;
  std::string body;
  auto done = http_client().stream(
      Request{.url = std::string(url)},
      [&](const ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          refused = head.status;  // the body of a refusal is never read
          return false;
        }
        too_large = head.content_length && *head.content_length > kDocumentLimit;
        return !too_large;
      },
      [&](std::string_view piece) {
        // body never grows past the limit, so the subtraction can't wrap; this also covers answers
        // that gave no length.
        too_large = piece.size() > kDocumentLimit - body.size();
        if (!too_large) body.append(piece);
        return !too_large;
      });
  if (refused) return fail(host + " answered " + status_text(refused));
  if (too_large) return fail(host + " sent a document larger than " + size_text(kDocumentLimit));
  if (!done) {
    // A body error comes after the host was reached, so "Could not reach" would be wrong here.
    if (done.error().kind == ErrorKind::body) return fail("error decoding response body");
    return fail("Could not reach " + host + " (" + done.error().text + ")");
  }
  return body;
}

Result<json> read_fetched_json(std::string_view body) {
  // The parser would pass over a byte-order mark, which is no white space.
  if (body.starts_with("\xEF\xBB\xBF")) return fail("error decoding response body");
  auto value = parse_json(body);
  if (!value) return fail("error decoding response body");
  return value;
}

Result<json> fetch_json(std::string_view url) {
  auto body = fetch_document(url);
  if (!body) return std::unexpected(body.error());
  return read_fetched_json(*body);
}

}  // namespace cv::net
