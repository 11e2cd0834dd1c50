#pragma once
// Reading URLs for the HTTP client: the form it sends, the pool key of the
// host it connects to. Pure; any thread.
#include <string>
#include <string_view>

#include "net/http.hpp"

namespace cv::net {

struct Target {
  std::string url;     // normalised, as sent
  std::string origin;  // "scheme://host:port", the key of idle connections
};

// Failure: "builder error" when the text does not parse; with the URL when it
// parses but names a scheme other than http or https.
HttpResult<Target> parse_url(std::string_view text);

}  // namespace cv::net
