/*
 * Gathers ids from a JSON array of mixed items, duplicates kept: ["a", {"id": "b"}, 7] gives a and
 * b.
 */
#include "catalogue/list_readers.hpp"

namespace cv::catalogue {

std::vector<std::string> read_id_list(const json& items) {
  std::vector<std::string> ids;
  if (!items.is_array()) return ids;
  for (const auto& item : items) {
    if (item.is_string()) {
      ids.push_back(item.get<std::string>());
    } else if (item.is_object()) {
      auto id = item.find("id");
      if (id != item.end() && id->is_string()) ids.push_back(id->get<std::string>());
    }
  }
  return ids;
}

}  // namespace cv::catalogue
