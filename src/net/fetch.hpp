#pragma once
// GET one URL through the shared client and read it as one JSON value.
// Blocks the calling thread (run it inside a command task); no locks.
#include <cstdint>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::net {

// Metadata documents are far smaller; a larger answer is refused before it
// fills the memory.
inline constexpr std::uint64_t kDocumentLimit = 64ull * 1024 * 1024;

// Failures: "Could not reach {host} ({client text})", "{host} answered {status}",
// "{host} sent a document larger than 64 MiB", "error decoding response body".
// The host is that of the URL asked for.
Result<json> fetch_json(std::string_view url);

}  // namespace cv::net
