#pragma once
// Percent-encoding for the addresses the launcher builds: query pairs in the
// form encoding and single path segments. Pure; any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::net {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Form encoding: a space as "+", every byte outside A-Z a-z 0-9 * - . _ as %XX.
std::string form_encode(std::string_view text);

// "name=value" pairs in order, each side form-encoded, joined by "&"; empty
// for no pairs.
std::string query_string(const QueryPairs& pairs);

// The address followed by "?" and the query, or unchanged for no pairs.
std::string with_query(std::string_view address, const QueryPairs& pairs);

// One path segment: like form_encode, but a space is %20 and "." is %2E too,
// so "/", "?", "." and ".." never leave or end the segment.
std::string path_segment(std::string_view text);

}  // namespace cv::net
