#pragma once
// Reading an absolute URL given from outside (the manifest-address override):
// enough of the URL rules to tell a usable address from a broken one, with
// the usual descriptions of the fault. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::update {

struct AbsoluteUrl {
  std::string scheme;  // lower case
  std::string host;    // empty for schemes without an authority
  std::optional<unsigned> port;
  std::string text;    // the address without surrounding blanks and controls
};

// Failures: "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv6 address", "invalid domain character".
Result<AbsoluteUrl> parse_absolute_url(std::string_view text);

}  // namespace cv::update
