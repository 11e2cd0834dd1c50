#pragma once
// Version files: reading a version with its chain of parents (fetching any
// missing file through the version manifest) and merging the chain into one
// document. read_version_chain blocks (file reads, downloads; run it inside a
// command task); the rest is pure. No locks.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::mc {

// A chain longer than this is taken for a loop.
inline constexpr std::size_t kMaxVersionChain = 6;

// "versions/{id}/{id}.json" in the data folder. The id is not checked here.
std::filesystem::path version_json_path(std::string_view id);

// The requested version's document first, then its parent, up to the root;
// every document is an object (a file holding other JSON counts as
// malformed and is fetched again). Failures: check_name's refusal, "These version files refer to each other in
// a loop.", "Minecraft {} isn't in Mojang's version list.", "The file for
// Minecraft {} couldn't be read.", or the manifest's or download's message.
Result<std::vector<json>> read_version_chain(std::string_view id);

// One document: libraries of the descendant first, arguments of the parent
// first, any other member of the descendant replacing the parent's; no
// "inheritsFrom" from a descendant. A chain of one comes back unchanged.
json merge_version_json(const std::vector<json>& chain);

// The member "sha1" of an object when it is a non-empty string.
std::optional<std::string> json_sha1(const json& value);

// The strings of an array, in order, other elements skipped; empty for
// anything else, nullptr included.
std::vector<std::string> json_string_list(const json* value);

}  // namespace cv::mc
