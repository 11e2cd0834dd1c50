#pragma once
// GET one URL through the shared client and read it as one JSON value.
// Blocks the calling thread (run it inside a command task); no locks.
#include <cstdint>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace cv::net {

// The body is read as the library reads JSON (a repeated key: the later value
// stands), with nothing but white space around the value.
// Failures: "Could not reach {host} ({client text})", "{host} answered {status}",
// "{host} sent a document larger than 64 MiB", "error decoding response body".
// The host is that of the URL asked for.
Result<json> fetch_json(std::string_view url);

}  // namespace cv::net
