#pragma once
// The modpack commands as the command table calls them: install_modpack,
// pack_status, pack_update, export_mrpack and import_mrpack. Each blocks its
// task (catalogue requests, downloads, archive work).
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "packs/export.hpp"
#include "packs/update.hpp"
#include "base/records.hpp"

namespace cv::packs {

// install_catalogue_modpack's result as {"instance", "skipped"}.
Result<ordered_json> install_modpack(const std::string& source, const std::string& project,
                                     const std::string& title);

// pack_status, pack_update, export_mrpack and import_mrpack are the commands
// themselves.

// Unlinked instances answer without any request.
// Failures: instance_dir's, modpack_versions's.
Result<PackStatus> pack_status(std::string_view instance_id);

// Failures: "This instance is already getting ready.", "Close Minecraft
// before updating the modpack.", "This instance isn't linked to a modpack.",
// modpack_versions's, "That version has no file.", "Refused the file name
// {}.", download_file's, the index's, "This modpack version doesn't say which
// Minecraft version it's for.", the system's text for the note of the folders
// it writes (note_update_folders), the instance record's,
// install_pack_files's.
Result<ordered_json> pack_update(std::string_view instance_id);

// Answers the written file's path and shows it in the file manager.
// Failures: load_instance's, game_dir's, the content scan's, modrinth_post's,
// the system's and the zip writer's texts.
Result<std::string> export_mrpack(std::string_view instance_id, bool with_config);

// A ".mrpack" the page sends as bytes, installed as a new instance: the bytes
// go to a file of the modpack cache claimed for this import alone, which is
// removed once the install has ended.
// Failures: the system's text for the cache file, install_mrpack_file's.
Result<ordered_json> import_mrpack(PackUpload upload);

}  // namespace cv::packs
