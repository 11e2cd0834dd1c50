/*
 * Gets from a URL the text to send, the key for idle connections, its host, and a form for
 * messages. parse_url goes through libcurl's parser, with parse making the handle and part reading
 * pieces from it. The other functions search the text by hand, so they also answer for text that
 * doesn't parse.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace cv::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Schemes libcurl doesn't support parse too, so that parse_url can refuse them itself and name the
// URL.
Url parse(std::string_view text) {
  Url url(curl_url());
  if (!url) return nullptr;
  std::string copy(text);
  // Addresses from catalogues may hold blanks or non-ASCII letters: encode them.
  unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), flags) != CURLUE_OK)
    return nullptr;
  return url;
}

// A part that can't be read comes back empty. libcurl allocates the text, so it is copied and
// released with curl_free.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// Cut the query and fragment, drop "user@"; the rest stays as written.
std::string redact_text(std::string_view text) {
  text = text.substr(0, text.find_first_of("?#"));
  std::string out(text);
  auto start = out.find("//");
  start = start == std::string::npos ? 0 : start + 2;
  auto end = out.find('/', start);
  // The search runs back from the first slash of the path, so an "@" in the path stays:
  // "//u@h/a@b" becomes "//h/a@b".
  auto at = out.rfind('@', end == std::string::npos ? out.size() : end);
  if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
  return out;
}

}  // namespace

HttpResult<Target> parse_url(std::string_view text) {
  Url url = parse(text);
  if (!url) return std::unexpected(HttpError{ErrorKind::builder, "builder error"});
  std::string scheme = part(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https")
    return std::unexpected(
        HttpError{ErrorKind::builder,
                  "builder error for url (" + redact_text(part(url.get(), CURLUPART_URL)) + ")"});
  // Has to come before the URL is read back, or the fragment would stay in target.url.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  Target target;
  target.url = part(url.get(), CURLUPART_URL);
  // The default port is filled in, so an https URL with ":443" and one without a port share a key.
  target.origin = scheme + "://" + part(url.get(), CURLUPART_HOST) + ":" +
                  part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return target;
}

// Takes what lies between the second and third slash, port and "user@" included; with fewer than
// two slashes the whole text comes back.
std::string_view url_host(std::string_view url) {
  auto first = url.find('/');
  if (first == std::string_view::npos) return url;
  auto second = url.find('/', first + 1);
  if (second == std::string_view::npos) return url;
  auto third = url.find('/', second + 1);
  return url.substr(second + 1, third == std::string_view::npos ? std::string_view::npos
                                                                 : third - second - 1);
}

std::string message_host(std::string_view url) {
  std::string_view host = url_host(url);
  if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return std::string(host);
}

std::string redact_url(std::string_view text) { return redact_text(text); }

}  // namespace cv::net
