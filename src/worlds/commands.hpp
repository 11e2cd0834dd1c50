#pragma once
// The Worlds tab's commands: the worlds of an instance, their backups and
// restores. Blocking file work on the calling task (the openers return once
// the file manager has been started); a backup or restore holds its world
// (hold_world), refusing, never waiting for, another job on it.
#include <string>
#include <vector>

#include "base/result.hpp"
#include "worlds/backups.hpp"
#include "worlds/worlds.hpp"

namespace cv::worlds {

// Failure: game_dir's.
Result<std::vector<WorldEntry>> list_worlds(std::string instance);
// To the Trash; its backups stay. Failures: game_dir's, "Refused the file
// name {}.", "That world isn't there any more.", move_to_recycle_bin's.
Result<> delete_world(std::string instance, std::string id);
// Failures: game_dir's, "Refused the file name {}."
Result<> open_world(std::string instance, std::string id);
// Creates "replays" first. Failures: game_dir's, the system's text.
Result<> open_replays(std::string instance);

// A "manual" backup. Failures: zip_world's.
Result<BackupEntry> backup_world(std::string instance, std::string world);
// Failure: backups_dir's.
Result<std::vector<BackupEntry>> list_backups(std::string instance, std::string world);
// To the Trash. Failures: backups_dir's, "Refused the file name {}.", "That
// backup isn't there any more.", move_to_recycle_bin's.
Result<> delete_backup(std::string instance, std::string world, std::string file);

// Failures: "This instance is already getting ready.", "Close Minecraft
// before restoring a world.", backups_dir's,
// "Refused the file name {}.", "That backup isn't there any more.", the zip
// reader's text, "The backup was refused: it would unpack to more than 100
// times its size." (a zip bomb, refused before the "restore" backup), "The
// backup is damaged: an entry doesn't unpack to the size it states.",
// world_dir's, "That world is being backed up right now. Try again once it's
// done." or "That world is being restored right now. Try again once it's
// done." (hold_world), zip_world's, "Couldn't restore the world:
// "<world>.restoring" in the saves folder is in the way. Move it somewhere
// else and try again." (a folder of that name no restore noted), the
// system's text, replace_world_error's.
Result<> restore_backup(std::string_view instance, std::string_view world, std::string_view file);

}  // namespace cv::worlds
