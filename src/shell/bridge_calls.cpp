/*
 * Turns a command's body into bytes or JSON, strips and checks its frame key, and encodes
 * sentences as JSON strings.
 */
#include "shell/bridge_calls.hpp"

#include <cctype>

namespace cv::shell {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

Result<std::variant<json, ByteBody>> call_payload(std::string_view content_type, std::string body) {
  constexpr std::string_view kBytes = "application/octet-stream";
  // Compared as a prefix, so parameters may follow the type. Tested before the empty check: an
  // empty octet-stream body stays empty bytes, not null.
  if (content_type.size() >= kBytes.size() &&
      same_ignoring_case(content_type.substr(0, kBytes.size()), kBytes))
    return ByteBody(body.begin(), body.end());
  if (body.empty()) return json(nullptr);
  auto parsed = parse_strict(body);
  if (!parsed) return fail("The call's body isn't JSON (" + parsed.error().message + ").");
  return std::move(*parsed);
}

bool take_frame_key(std::vector<app::CallHeader>& headers, std::string_view key) {
  int seen = 0;
  bool matched = false;
  std::erase_if(headers, [&](const app::CallHeader& h) {
    if (!same_ignoring_case(h.name, kFrameKeyHeader)) return false;
    ++seen;
    // An empty expected key matches nothing. With several such headers only the last result is
    // kept, hence the count of 1 below.
    matched = !key.empty() && h.value == key;
    return true;
  });
  return seen == 1 && matched;
}

std::string json_string(std::string_view text) {
  // With its default handler dump would throw on bytes that are not UTF-8.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace cv::shell
