#pragma once
// The game's default skins (nine characters, wide and slim arms), read from
// the newest installed client jar that holds them. Blocking file reads on the
// calling thread; no locks.
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "skins/library.hpp"

namespace cv::skins {

// The skins of the newest jar (by modification time) under versions_dir that
// holds any of them, wide ones first; [] when none does. Never fails.
std::vector<SkinEntry> read_default_skins(const std::filesystem::path& versions_dir);

}  // namespace cv::skins
