#pragma once
// Unpacks a modpack archive's override folders over a game directory (libzip,
// CRC-32 checked), skipping entries that would land outside it. Blocking file
// work on the calling thread; no locks.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/zip.hpp"

namespace cv::net {

// The folders are unpacked in the order given, so a later folder wins. With
// keep_user_files an existing "options.txt" or "servers.dat" at the top of the
// game directory stays.
Result<> unpack_overrides(const std::filesystem::path& archive,
                          const std::vector<std::string>& folders,
                          const std::filesystem::path& game_dir, bool keep_user_files);

// root joined with a relative path of the game files, in which "\" separates
// folders as "/" does (the packs are made for a platform where it does).
std::filesystem::path game_path(const std::filesystem::path& root, std::string_view relative);

// The part of an entry's name below folder, or empty when the entry is to be
// skipped. Pure.
std::string override_target(std::string_view name, std::string_view folder);

}  // namespace cv::net
