#pragma once
// Reading entries of zip archives (jars, installers) with caps, for archives
// that come from outside. Blocking file reads on the calling thread; no locks.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.hpp"

struct zip;

namespace cv {

struct ZipCloser {
  void operator()(struct zip* archive) const;
};
using ZipArchive = std::unique_ptr<struct zip, ZipCloser>;

// Caps for archives from outside: far above any real jar, installer or
// modpack, far below what would exhaust memory or fill a disk.
inline constexpr std::uint64_t kMaxZipEntries = 200'000;
inline constexpr std::uint64_t kMaxZipEntryBytes = 4ull << 30;  // one unpacked entry
inline constexpr std::uint64_t kMaxZipTextBytes = 64ull << 20;  // an entry read as text

// Failures: the file system's text, the zip reader's text, or
// "The archive holds too many entries." past kMaxZipEntries.
Result<ZipArchive> open_zip(const std::filesystem::path& path);

// The entry's bytes; leading "/" of the name are dropped. Nothing when the
// entry is absent, larger than limit (as declared or as read) or unreadable.
std::optional<std::string> zip_entry_bytes(struct zip* archive, std::string_view name,
                                           std::uint64_t limit);

// An entry as UTF-8 text. Failures: open_zip's, "{name} is missing from the
// installer.", "{name} is too large in the installer.", the zip reader's text,
// "stream did not contain valid UTF-8".
Result<std::string> read_zip_text(const std::filesystem::path& path, std::string_view name);

}  // namespace cv
