/*
 * Makes the bridge script for the HTTP transport, splices it into a page's HTML and decides by
 * request header which pages get it. The functions keep no state, and the HTML is searched as
 * plain text, not parsed.
 */
#include "bridge_script.hpp"

#include <algorithm>
#include <cctype>

#include "base/endpoints.hpp"
#include "shell/page_script.hpp"

namespace cv::test {

namespace {

std::size_t find_ignoring_case(const std::string& text, std::string_view needle) {
  // tolower is undefined for negative values, which a plain char can hold, hence the casts.
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

std::string host_bridge_script(std::string_view frame_key) {
  return shell::bridge_script(shell::BridgeTransport{.calls = "/ipc/",
                                                     .frame_key = std::string(frame_key),
                                                     .events = "/events",
                                                     .shell = false,
                                                     .version = std::string(kVersion)});
}

std::string with_bridge(std::string html, std::string_view script) {
  const std::string tag = "<script>" + std::string(script) + "</script>\n";
  // The needle has no ">", so tags with attributes match: in "<head><SCRIPT src=a>" the bridge
  // goes in at 6. A page without a script gets it before "</head>", and one with neither at the
  // very start.
  auto at = find_ignoring_case(html, "<script");
  if (at == std::string::npos) at = find_ignoring_case(html, "</head>");
  if (at == std::string::npos) at = 0;
  html.insert(at, tag);
  return html;
}

// Browsers send the word "empty" for a fetch; that is not an empty string, so it gets false.
bool gets_bridge(std::string_view fetch_dest) { return fetch_dest.empty() || fetch_dest == "document"; }

}  // namespace cv::test
