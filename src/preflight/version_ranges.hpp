#pragma once
// Mod versions and the version ranges mods declare for each other and for
// Minecraft: numbered parts with a pre-release flag, the operators >= <= < =
// > ^ ~, wildcards, and "||" between alternatives. Anything unreadable is
// "cannot tell", never a mismatch. Pure; any thread.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::preflight {

struct ModVersion {
  std::vector<std::uint64_t> parts;  // at least one
  bool pre = false;                  // a pre-release: "-" with something after it
};

// Trims, drops leading "v"s, cuts at the first "-" or "+", and reads the
// rest as dot-separated 64-bit numbers. Nothing when a piece is no number.
std::optional<ModVersion> parse_mod_version(std::string_view text);

// Part by part, missing parts as 0; on equal parts a pre-release is less.
// The pre-release text itself is never compared.
std::strong_ordering compare_versions(const ModVersion& a, const ModVersion& b);

enum class RangeAnswer { matches, does_not_match, cannot_tell };

// Matches when any alternative of any range holds; an empty list matches.
// Cannot tell as soon as the version or any token cannot be read.
RangeAnswer version_range_matches(std::string_view version,
                                  const std::vector<std::string>& ranges);

}  // namespace cv::preflight
