#pragma once
// One comparable text for a command's Result: the failure's sentence, or
// "ok" / the number for an answer, so a table can hold either.
#include <string>
#include <type_traits>

#include "base/result.hpp"

namespace cv::test {

template <class T>
std::string outcome(const Result<T>& result) {
  if (!result) return result.error().message;
  if constexpr (std::is_void_v<T>)
    return "ok";
  else
    return std::to_string(*result);
}

}  // namespace cv::test
