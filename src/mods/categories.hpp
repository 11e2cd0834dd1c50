#pragma once
// The category names the launcher shows, and readers of the JSON lists that
// catalogue answers give categories in. Pure; any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::mods {

// Loader names, which searches filter as categories, are not among them.
extern const std::array<std::string_view, 52> known_categories;

// The strings of items that are known category names, in order, a repeated
// name again; at most limit of them when one is given.
std::vector<std::string> filter_known_categories(const json& items,
                                                 std::optional<std::size_t> limit = std::nullopt);

// The "name" of each item that is an object with a string "name", in order,
// at most limit of them.
std::vector<std::string> read_name_list(const json& items, std::size_t limit);

}  // namespace cv::mods
