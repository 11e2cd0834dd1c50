#pragma once
// Putting a world back from one of its backups. The world as it is is backed
// up first ("restore"), the archive is unpacked beside it into
// "<world>.restoring" and swapped in whole, so a failure at any step leaves
// the world as it was. An archive is weighed before anything is written, and
// no entry unpacks past its stated size; a set-aside mark in it is left out.
// Where the file system has no exchange step, the old world is marked
// (kSetAsideMark), then waits under "<world>.replaced" (or ".replaced.N", N
// above every such name there) while the new one moves in. Blocking file
// work on the calling thread; holds the world (hold_world) from the
// "restore" backup to the swap.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {

// What restores killed midway left in a "saves" folder: removes the folders
// they unpacked into, and puts the world a restore set aside last (the
// highest aside number among the folders it marked) back under its own name
// where nothing holds that name. Every other folder, marked or not, stays,
// listed as a world of its own, and no mark is left. Call at start, before
// any command runs.
void sweep_unfinished_restores(const std::filesystem::path& saves);

// "Couldn't replace the world (is it open somewhere?): {}"
std::string replace_world_error(std::string_view system_text);

}  // namespace cv::worlds
