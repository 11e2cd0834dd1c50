#pragma once
// The size of a skin file. The skin folders are read through
// read_regular_file with FinalLink::refuse (a link is no skin of the folder)
// and written through write_file_atomically.
#include <cstdint>

namespace cv::skins {

// A 64 by 64 skin is a few KiB; anything larger than this is no skin, and
// every listing sends each kept skin whole to the page.
inline constexpr std::uintmax_t kMaxSkinBytes = 256u << 10;

}  // namespace cv::skins
