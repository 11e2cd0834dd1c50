#pragma once
// Failures travel as values carrying the player's sentence; nothing is thrown
// across the command boundary.
#include <expected>
#include <string>
#include <utility>

namespace cv::inline base {

struct Failure {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(std::string message) {
  return std::unexpected<Failure>(Failure{std::move(message)});
}

}  // namespace cv::base
