/*
 * Reads members of JSON whose shape is not known: field finds the member, and the typed readers
 * test its type before get, so a wrong type gives nothing, an empty text or 0 instead of an
 * exception.
 */
#include "catalogue/answer_fields.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cv::catalogue {

// The pointer leads into value and is good only while value lives unchanged.
const json* field(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> text_field(const json& value, std::string_view key) {
  const json* member = field(value, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::string text_or_empty(const json& value, std::string_view key) {
  return text_field(value, key).value_or("");
}

std::optional<std::uint64_t> count_field(const json& value, std::string_view key) {
  const json* member = field(value, key);
  if (!member) return std::nullopt;
  // Asked first because is_number_integer is true for unsigned numbers too, and one above the
  // int64 range would not survive the signed read.
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  if (member->is_number_integer() && member->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(member->get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t saturated_count(const json* value) {
  if (!value || !value->is_number()) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return std::max<std::int64_t>(0, value->get<std::int64_t>());
  double d = value->get<double>();
  if (std::isnan(d) || d <= 0) return 0;
  // As a double this constant is 2^64, and converting that or more is undefined. 2.9 gives 2, 1e30
  // the largest count.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

}  // namespace cv::catalogue
