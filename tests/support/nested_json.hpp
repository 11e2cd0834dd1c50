#pragma once
// JSON texts nested to a chosen depth, for the readers' depth limit.
#include <algorithm>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace cv::test {

enum class Nesting { arrays, objects, mixed };

// `depth` levels of arrays, objects, or the two in turn, around a 0.
inline std::string nested_json(std::size_t depth, Nesting shape) {
  std::string open, close;
  for (std::size_t level = 0; level < depth; ++level) {
    bool object = shape == Nesting::objects || (shape == Nesting::mixed && level % 2 == 1);
    open += object ? "{\"k\":" : "[";
    close += object ? '}' : ']';
  }
  std::reverse(close.begin(), close.end());
  return open + "0" + close;
}

// Levels from the top down to the 0, walked without recursion.
inline std::size_t depth_of(const nlohmann::json& value) {
  std::size_t depth = 0;
  for (const auto* at = &value; at->is_structured() && !at->empty(); at = &*at->begin()) ++depth;
  return depth;
}

}  // namespace cv::test
