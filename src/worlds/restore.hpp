#pragma once
// Putting a world back from one of its backups. The world as it is is backed
// up first ("restore"), the archive is unpacked beside it into a new
// "<world>.restoring" and swapped in whole, so a failure at any step leaves
// the world as it was. An archive is weighed before anything is written, and
// no entry unpacks past its stated size; a set-aside mark in it is left out.
// Before a byte is unpacked, the restore adds a line to a note in the saves
// folder (kSetAsideMark, beside the world and never inside it, which may be
// a link; flushed before any world moves): the world, the name
// "<world>.replaced" (or ".replaced.N", N above every such name there) the
// old world waits under where the file system has no exchange step, and the
// identity of the old world and of the unpacked folder. The line goes once
// the old world is gone. Something other than a regular file at the note's
// name, or a linked "saves", leaves the restore unnoted. Blocking file work
// on the calling thread; holds the world (hold_world) from the "restore"
// backup to the swap, and a lock of the note's own for each change of it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {

// What restores killed midway left in a "saves" folder (never one reached
// through a link), acting only on folders whose identity the note holds: the
// unpacked folder that never moved in is deleted; the old world (a folder or
// a link) goes back under its name where that is free, and to the Trash
// where the new world holds it (deleted there only when the Trash takes
// nothing and its "restore" backup holds it); a link's move cut short
// between its link and its unlink loses its second name. Nothing else is
// touched, a "<name>.restoring" no note names included; a note of an older
// build, which noted no identity, is only removed. Call at start, before any
// command runs.
void sweep_unfinished_restores(const std::filesystem::path& saves);

// "Couldn't replace the world (is it open somewhere?): {}"
std::string replace_world_error(std::string_view system_text);

}  // namespace cv::worlds
