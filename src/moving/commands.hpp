#pragma once
// The move commands, as the command table names them. Both block their task
// (catalogue requests; move_instance copies the instance and installs).
#include <string>

#include "base/result.hpp"
#include "moving/move.hpp"
#include "moving/move_check.hpp"

namespace cv::moving {

// Command move_check. Failures: load_instance's, "The dev client runs its own
// project; it can't be moved.", "{name} is already on Minecraft {target}.",
// check_name's, mods_for_target's.
Result<MoveCheck> move_check(std::string instance, std::string target);

// Command move_instance. Failures: "This instance is already getting
// ready.", load_instance's, "The dev client runs its own project; it can't
// be moved.", "Close Minecraft first, so the worlds are copied whole.",
// check_name's, mods_for_target's, loader_versions's, "{Loader} has no build
// for Minecraft {target} yet.", new_instance_from_folder's (a failed copy
// takes the new instance to the Trash), game_dir's, instance_dir's,
// write_waiting's, load_instance's.
Result<MoveResult> move_instance(std::string instance, std::string target);

}  // namespace cv::moving
