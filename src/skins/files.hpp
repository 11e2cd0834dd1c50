#pragma once
// Whole-file reads and writes for the skin folders. Blocking; no locks.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.hpp"

namespace cv::skins {

// The regular file's bytes, at most limit of them; nothing when it cannot be
// read, is no regular file, is a symbolic link or is larger than limit.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::uintmax_t limit);

// Writes through a unique temporary file beside path, renamed over it, so a
// reader never sees half a picture and a link at path is replaced, not followed.
// Failure: the system's error text.
Result<> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// A 64 by 64 skin is a few KiB; anything larger than this is no skin, and
// every listing sends each kept skin whole to the page.
inline constexpr std::uintmax_t kMaxSkinBytes = 256u << 10;

}  // namespace cv::skins
