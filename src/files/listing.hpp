#pragma once
// One folder's entries as the listing gives them: each name with the entry's
// own metadata (a link described as a link, never followed). The file browser,
// the screenshot list and the disk-use walk read folders through it.
// Blocking file-system reads on the calling thread; no locks.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>

namespace cv::files {

// Calls each(name, own metadata) for every entry but "." and "..", in the
// order the folder gives them; an entry whose metadata can't be read is
// skipped. False when the folder can't be opened (missing, not a folder,
// refused).
using EntryFn = std::function<void(std::string_view name, const struct stat& own)>;
bool for_each_entry(const std::filesystem::path& folder, const EntryFn& each);

// Whole seconds since 1970-01-01 UTC; 0 for a time before then.
std::uint64_t unix_seconds(const struct timespec& time);

}  // namespace cv::files
