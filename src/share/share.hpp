#pragma once
// Share codes: an instance's index (packs/instance_index.hpp) stored on the
// Corvane service under a six-character code. Pure apart from the request
// named; blocking; no locks.
#include <string>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::share {

// The letters and digits of what the player typed, upper-cased.
// Failure: "A share code has 6 letters and numbers."
Result<std::string> share_code(std::string_view typed);

// GET "/v1/share/{code}" without signing in. Failures: share_code's,
// "Couldn't reach the Corvane service ({})", "No instance has that code.
// Codes work for 7 days.", "The Corvane service said no (HTTP {}).",
// "error decoding response body".
Result<json> fetch_share(std::string_view typed);

// "fabric", "quilt", "neoforge" or "forge" by the first of their dependency
// keys the manifest holds; "vanilla" otherwise.
std::string manifest_loader(const json& manifest);

}  // namespace cv::share
