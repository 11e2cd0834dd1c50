#pragma once
// GET one URL through the shared client and read it as one JSON value.
// Blocks the calling thread (run it inside a command task); no locks.
#include <string_view>

#include "main/json_records.hpp"
#include "main/result.hpp"

namespace cv::net {

// Failures: "Could not reach {host} ({client text})", "{host} answered {status}",
// "error decoding response body". The host is that of the URL asked for.
Result<json> fetch_json(std::string_view url);

}  // namespace cv::net
