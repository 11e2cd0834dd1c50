/*
 * Reads a Look from either form: an array fills slots by position, anything else goes to
 * read_record.
 */
#include "base/records.hpp"

namespace cv::inline base {

template <>
Result<Look> read_value<Look>(const json& value) {
  if (!value.is_array()) return read_record<Look>(value);
  // This bound keeps slots[i] within its three entries; a shorter array leaves the later ones
  // none.
  if (value.size() > 3)
    return fail("invalid length " + std::to_string(value.size()) +
                ", expected struct Look with at most 3 elements");
  std::optional<std::string> Look::* slots[] = {&Look::cape, &Look::wings, &Look::head};
  Look look;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read_value<std::optional<std::string>>(value[i]);
    if (!item) return std::unexpected(item.error());
    look.*slots[i] = std::move(*item);
  }
  return look;
}

}  // namespace cv::base
