#pragma once
// Importing a zip of skins as a pack of the library: every 64-wide skin PNG in
// the archive becomes one file of the pack named after the zip. The archive is
// read from memory with caps on entries and sizes. Blocking (decompression and
// file writes) on the calling thread; no locks.
#include <cstdint>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"
#include "skins/library.hpp"

namespace cv::skins {

// Caps for archives from outside: a real skin pack is a few hundred small files.
inline constexpr std::uint64_t kMaxPackEntries = 10'000;
// All entries read: room for a thousand real skins, while the pack listing,
// which carries every skin, stays a few MiB.
inline constexpr std::uint64_t kMaxPackUnpackedBytes = 8ull << 20;

// Failures: "That isn't a .zip file.", "That .zip file holds too many files
// for a skin pack.", "No Minecraft skins (64 by 64 PNGs) in that file.", or
// the system's text when the pack folder or a skin cannot be written.
Result<std::vector<SkinPack>> import_skin_zip(const ByteBody& zip, std::string_view pack_name);

}  // namespace cv::skins
