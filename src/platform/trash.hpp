#pragma once
// The freedesktop Trash through GIO. Replaceable for tests.
#include <filesystem>
#include <functional>


namespace cv::platform {

// Returns 0 on success, else a code the sentence quotes (GIO error code, or -1).
using TrashFn = std::function<int(const std::filesystem::path&)>;

TrashFn trash();  // the one in use
TrashFn set_trash(TrashFn other);
int system_trash(const std::filesystem::path& path);

}  // namespace cv::platform
