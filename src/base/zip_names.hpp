#pragma once
// The raw entry names of a zip's central directory, read without libzip,
// which hides a NUL inside a name. Blocking reads of the open file; no locks.
#include <cstdint>
#include <set>

namespace cv::inline base {

// Indices (central directory order) of entries whose name holds a NUL byte;
// empty when the directory cannot be found or read.
std::set<std::uint64_t> entries_with_nul(int fd);

}  // namespace cv::base
