#pragma once
// The freedesktop Trash through GIO. Replaceable for tests.
#include <filesystem>
#include <functional>

#include "base/result.hpp"


namespace cv::platform {

// Returns 0 on success, else a code the sentence quotes (GIO error code, or -1).
using TrashFn = std::function<int(const std::filesystem::path&)>;

TrashFn trash();  // the one in use
TrashFn set_trash(TrashFn other);
int system_trash(const std::filesystem::path& path);

// Moves a file or folder to the Trash in use. Blocks until done.
// Failure: "Couldn't move it to the Trash (code {})."
Result<> move_to_recycle_bin(const std::filesystem::path& path);

}  // namespace cv::platform
