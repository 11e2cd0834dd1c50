#pragma once
// Putting a world back from one of its backups. The world as it is is backed
// up first ("restore"), the archive is unpacked beside it into
// "<world>.restoring" and swapped in whole, so a failure at any step leaves
// the world as it was. An archive is weighed before anything is written, and
// no entry unpacks past its stated size; a set-aside mark in it is left out.
// Where the file system has no exchange step, a note (kSetAsideMark in the
// saves folder, beside the world and never inside it, which may be a link)
// names the world and the name "<world>.replaced" (or ".replaced.N", N above
// every such name there) it then waits under while the new one moves in; the
// old one takes the restore's own name before the note goes. Blocking file
// work on the calling thread; holds the world (hold_world) from the
// "restore" backup to the swap.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {

// What restores killed midway left in a "saves" folder (never one reached
// through a link): removes the folders they unpacked into (a link under such
// a name, not what it leads to). A note's world (a folder or a link) goes
// back under its name where nothing holds that name; where the new world
// holds it, the old one is deleted when its "restore" backup holds it, as
// the restore would have; a world that never moved stays as it is. Folders
// an older build marked inside: the world set aside last (the highest aside
// number among them) goes back under its own name where that is free. Every
// other folder, marked or not, stays, listed as a world of its own, and no
// note or mark is left. Call at start, before any command runs.
void sweep_unfinished_restores(const std::filesystem::path& saves);

// "Couldn't replace the world (is it open somewhere?): {}"
std::string replace_world_error(std::string_view system_text);

}  // namespace cv::worlds
