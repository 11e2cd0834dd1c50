#pragma once
// Unpacks a modpack archive's override folders over a game directory (libzip,
// CRC-32 checked), skipping entries that would land outside it. Blocking file
// work on the calling thread; no locks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/zip.hpp"

namespace cv::packs {

// Most bytes one pack's overrides may unpack, all folders together.
inline constexpr std::uint64_t kMaxOverrideBytes = 16ull << 30;

// The folders are unpacked in the order given, so a later folder wins. With
// keep_user_files an existing "options.txt" or "servers.dat" at the top of the
// game directory stays. The entries' stated sizes are weighed before anything
// is written, and no entry unpacks past its stated size.
// Failures: the archive's texts, "An entry of the modpack archive is too
// large", "The modpack's overrides unpack to more than 16 GiB", "The modpack
// archive was refused: it would unpack to more than 100 times its size." (a
// zip bomb), "The modpack archive is damaged: an entry doesn't unpack to the
// size it states. Get the pack again."
// budget: the most all folders together may unpack.
Result<> unpack_overrides(const std::filesystem::path& archive,
                          const std::vector<std::string>& folders,
                          const std::filesystem::path& game_dir, bool keep_user_files,
                          std::uint64_t budget = kMaxOverrideBytes);

// The part of an entry's name below folder, or empty when the entry is to be
// skipped (one that escapes, or with one of the launcher's own names in any
// part, names_launcher_file). Pure.
std::string override_target(std::string_view name, std::string_view folder);

}  // namespace cv::packs
