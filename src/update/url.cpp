/*
 * Splits an absolute address into a lower-case scheme, host and port, or answers which part is
 * broken. parse_absolute_url cleans the text, reads the scheme and, for the web-like schemes
 * alone, passes the authority to read_host_and_port, which fills the same record. The kept text is
 * the cleaned input, not an address rebuilt from the parts.
 */
#include "update/url.hpp"

#include <algorithm>
#include <cctype>

namespace cv::update {
namespace {

// Compares exactly, so the scheme must already be lower case.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::string clean(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

bool forbidden_in_host(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f ||
         std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

Result<> read_host_and_port(std::string_view authority, AbsoluteUrl& url) {
  // Cutting at the last "@" drops user info that itself holds one: "a@b@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("invalid IPv6 address");
    // The brackets stay part of the host: "[::1]:8080" gives host "[::1]" and port "8080".
    host = authority.substr(0, close + 1);
    auto inner = host.substr(1, host.size() - 2);
    if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return fail("invalid IPv6 address");
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return fail("invalid IPv6 address");
    if (!rest.empty()) port = rest.substr(1);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("empty host");
  if (!host.starts_with('[') && std::any_of(host.begin(), host.end(), forbidden_in_host))
    return fail("invalid domain character");
  // A colon with nothing after it, as in "host:", leaves the port unset instead of failing.
  if (!port.empty()) {
    if (port.find_first_not_of("0123456789") != std::string_view::npos)
      return fail("invalid port number");
    unsigned long value = 0;
    for (char c : port) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Tested after every digit, so a port of any length stops before the value could overflow.
      if (value > 65535) return fail("invalid port number");
    }
    url.port = static_cast<unsigned>(value);
  }
  url.host.assign(host);
  std::transform(url.host.begin(), url.host.end(), url.host.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return {};
}

}  // namespace

Result<AbsoluteUrl> parse_absolute_url(std::string_view raw) {
  AbsoluteUrl url;
  url.text = clean(raw);
  std::string_view text = url.text;
  auto colon = text.find(':');
  auto scheme = text.substr(0, colon);
  auto scheme_char = [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
  if (colon == std::string_view::npos || scheme.empty() ||
      !std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), scheme_char))
    return fail("relative URL without a base");
  url.scheme.assign(scheme);
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // Any other scheme is answered with its host empty and its port unset.
  if (!is_special(url.scheme)) return url;

  // Any number of slashes of either kind is skipped, even none: "https:example.org" has the host
  // "example.org".
  auto rest = text.substr(colon + 1);
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
  auto authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto made = read_host_and_port(authority, url); !made) return std::unexpected(made.error());
  return url;
}

}  // namespace cv::update
