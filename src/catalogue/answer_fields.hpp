#pragma once
// Reading fields of catalogue answers, where any value may have any type: a
// field of the wrong type counts as missing. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::catalogue {

// The member, or nullptr when value is no object or lacks it.
const json* field(const json& value, std::string_view key);

// The member when it is a string.
std::optional<std::string> text_field(const json& value, std::string_view key);

// The member when it is a string, else the empty text.
std::string text_or_empty(const json& value, std::string_view key);

// The member when it is a non-negative integer.
std::optional<std::uint64_t> count_field(const json& value, std::string_view key);

// Any JSON number as a whole count through a double: the fraction dropped,
// below zero 0, past the range the largest count; anything else 0.
std::uint64_t saturated_count(const json* value);

}  // namespace cv::catalogue
