#pragma once
// The launcher's own hidden files that can lie among the player's in a game
// directory, at any depth: a download waiting for its place, the mark of a
// world a restore has set aside, a state file's temporary. No pack, export or
// share code takes one along, and no pack's overrides put one in. Pure.
#include <string_view>

namespace cv::packs {

// By the file's name alone (no folder).
bool is_launcher_file(std::string_view name);

}  // namespace cv::packs
