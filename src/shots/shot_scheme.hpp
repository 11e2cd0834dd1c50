#pragma once
// The "cvshot" scheme: the page asks for "cvshot://localhost/<id>/<file>" with
// both parts percent-encoded and gets the screenshot's bytes. Blocks while the
// file is read; no locks; any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::shots {

struct ShotResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request given its URI path (a query after "?" is ignored).
// Never fails: every refusal is a 404 with no headers and an empty body.
ShotResponse serve_screenshot(std::string_view request_path);

}  // namespace cv::shots
