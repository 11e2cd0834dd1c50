#pragma once
// The installed-content commands: the list of what an instance has, and
// switching one item off or on or removing it. toggle_mod runs on the
// dispatching thread and only renames; the others block their task on file
// work. toggle_mod and remove_mod hold a content mark and finish in one
// content_step (the ledger's lock), beside the other content jobs' finishes;
// remove_mod changes "content.json" there and asks the running-games list.
// check_updates answers the files as they are once it has its answers.
#include <string>
#include <vector>

#include "installed/listing.hpp"
#include "base/result.hpp"
#include "installed/updates.hpp"

namespace cv::installed {

// Failure: game_dir's.
Result<std::vector<InstalledItem>> list_mods(std::string instance);

// A file no longer there (the page's list is older) is not switched:
// "Couldn't switch it: it was updated in the meantime." where an update or an
// install took its name away, "...: it was switched off in the meantime."
// ("on" for a ".disabled" name) where it stands under the other name, else
// "...: it was removed in the meantime.". Where a file already has the new
// name, the same bytes as this one, this one goes and the other stays;
// anything else is kept as it is: "Couldn't switch it: a different {name} is
// already there. Remove one of the two first.". Failures: "This instance is
// already getting ready.", content_file_path's, those, toggle_content's,
// switch_failure's.
Result<> toggle_mod(std::string instance, std::string kind, std::string file);

// Drops the ledger entry, then deletes the file, or the folder with
// everything in it (a link is removed as a link); a deletion that fails puts
// the entry back. A folder is moved aside in the step and the removal
// answers; the folder is deleted after, on the blocking pool, holding nothing.
// A file whose entry neither of its names holds any more only loses the
// entry. While the file is there switched the other way too, the entry stays.
// A file gone some other way changes nothing and is said as toggle_mod says
// it ("Couldn't remove it: it was updated / switched off / switched on /
// removed in the meantime.").
// Failures: "This instance is already getting ready.", content_file_path's,
// those, the ledger save's (nothing removed), "Couldn't remove it. Close
// Minecraft first if it's running." while a game of the instance runs, else
// "Couldn't remove it: {system's text}".
Result<> remove_mod(std::string instance, std::string kind, std::string file);

// The command. A file removed or changed while it ran is left out; one
// switched on or off meanwhile is answered under its new name.
// Failures: identify_instance_content's, find_updates'.
Result<std::vector<UpdateInfo>> check_updates(const std::string& instance);

// Answers the number of files replaced. Failures: "This instance is already
// getting ready.", game_dir's,
// hash_content_files', find_updates', content_folder's, "Refused the file
// name {}.", the ledger save's, and "Updated {}, but {} couldn't be replaced
// ({first three}). Close Minecraft and try again." for files a step failed
// on; for files whose new name another file holds (switched on or off), both
// kept, "Updated {}, but {} couldn't be replaced ({first three}): a file with
// the new name is already there, so both were kept."; for files another job
// removed, switched or replaced since the scan (their downloads dropped),
// "Updated {}, but {} couldn't be replaced ({first three}): it was removed,
// switched or changed in the meantime." ("they were" for more than one).
// After the first of these sentences, each other group adds " {} more weren't
// replaced ({first three})" and its own ending.
Result<std::uint64_t> update_mods(const std::string& instance, const std::vector<std::string>& files);

}  // namespace cv::installed
