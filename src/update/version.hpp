#pragma once
// Semantic versions and their precedence order (build metadata ignored,
// a pre-release below its release). Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::update {

struct SemanticVersion {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};

// None when text is not MAJOR.MINOR.PATCH[-pre][+build] without leading zeros.
std::optional<SemanticVersion> parse_version(std::string_view text);

// Negative, zero or positive as a orders before, with or after b.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace cv::update
