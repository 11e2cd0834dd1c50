#pragma once
// The data pack commands, beside the installed-content list. list_datapacks
// reads folder names only; toggle_datapack renames on the dispatching thread;
// remove_datapack deletes on its task. No locks, and no running-game guard:
// a pack the game holds open makes the change fail, which the sentences say
// (a failed switch looks the running-games list up once for its sentence).
#include <string>
#include <vector>

#include "installed/listing.hpp"
#include "base/result.hpp"

namespace cv::datapacks {

// Every world's packs, stably sorted by fully lower-cased title, byte by
// byte. Missing or unreadable folders add nothing. Failure: game_dir's.
Result<std::vector<installed::InstalledItem>> list_datapacks(std::string instance);

// One ".disabled" off the end of the name, else one on; never over a pack
// already under the new name (both stay).
// Failures: datapack_path's, content::switch_failure's.
Result<> toggle_datapack(std::string instance, std::string file);

// Deleted for good: a folder with everything in it, a link as a link (what it
// points to is left alone). Failures: datapack_path's,
// "Couldn't remove it. Close Minecraft first if it's running."
Result<> remove_datapack(std::string instance, std::string file);

}  // namespace cv::datapacks
