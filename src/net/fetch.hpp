#pragma once
// GET one URL through the shared client and read it as one JSON value.
// Blocks the calling thread (run it inside a command task); no locks.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace cv::net {

// The whole body of a 2xx answer to a GET of url.
// Failures: "Could not reach {host} ({client text})", "{host} answered {status}",
// "{host} sent a document larger than 64 MiB", "error decoding response body"
// (the body broke off). The host is that of the URL asked for.
Result<std::string> fetch_document(std::string_view url);

// A fetched body read as the library reads JSON (a repeated key: the later
// value stands), with nothing but white space around the value.
// Failure: "error decoding response body".
Result<json> read_fetched_json(std::string_view body);

// fetch_document, then read_fetched_json; the failures of both.
Result<json> fetch_json(std::string_view url);

}  // namespace cv::net
