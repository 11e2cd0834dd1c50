#pragma once
// Whole-file reads for the skin folders (writes go through
// write_file_atomically). Blocking; no locks.
#include <filesystem>
#include <optional>
#include <string>

namespace cv::skins {

// The regular file's bytes, at most limit of them; nothing when it cannot be
// read, is no regular file, is a symbolic link or is larger than limit.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::uintmax_t limit);

// A 64 by 64 skin is a few KiB; anything larger than this is no skin, and
// every listing sends each kept skin whole to the page.
inline constexpr std::uintmax_t kMaxSkinBytes = 256u << 10;

}  // namespace cv::skins
