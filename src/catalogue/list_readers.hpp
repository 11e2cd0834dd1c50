#pragma once
// Readers of the lists that catalogue answers and mod metadata hold. Pure;
// any thread.
#include <string>
#include <vector>

#include "base/json_records.hpp"

namespace cv::catalogue {

// Of an array's items, in order: each text, and each object's "id" when that
// is text; anything else is passed over. Not an array: nothing.
std::vector<std::string> read_id_list(const json& items);

}  // namespace cv::catalogue
