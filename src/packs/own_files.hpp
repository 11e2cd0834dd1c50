#pragma once
// The launcher's own hidden files that can lie among the player's in a game
// directory, at any depth: a download waiting for its place (or a removed
// pack's folder under such a name), the note of the worlds a restore is
// putting back, a state file's temporary. Told by name, ASCII case folded, as
// a folder that ignores case would take it. No pack, export or share code
// takes one along, and no road in (a pack's files and overrides, its update,
// a share code, an import) puts one in. Pure.
#include <string_view>

#include "base/result.hpp"

namespace cv::packs {

// By the file's name alone (no folder).
bool is_launcher_file(std::string_view name);

// Any part of a relative path ("/" or "\" between parts) is one of those names.
bool names_launcher_file(std::string_view path);

// A path from outside that names one of them. Failure: "Refused {path}: the
// launcher keeps that name for files of its own."
Result<> check_not_launcher_path(std::string_view path);

}  // namespace cv::packs
