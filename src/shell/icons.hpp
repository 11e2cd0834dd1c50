#pragma once
// The window icons carried in the executable (PNG, 16 to 256 px), generated at
// build time from resources/icons/. Pure data.
#include <cstddef>
#include <span>

namespace cv::shell {

struct IconImage {
  const unsigned char* data;
  std::size_t size;
};

std::span<const IconImage> window_icons();

}  // namespace cv::shell
