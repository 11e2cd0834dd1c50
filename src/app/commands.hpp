#pragma once
// The commands of the application core: settings, features, the memory size,
// links and folders. Short blocking file I/O (the settings file, folder
// creation) on the calling thread; the openers return as soon as the desktop's
// program has been started and never wait for it. No locks.
#include <cstdint>
#include <string>

#include "base/json_records.hpp"
#include "base/settings.hpp"

namespace cv::app {

Result<Settings> get_settings();
// Clamps and writes "settings.json"; failure: the file system's text.
Result<> save_settings(Settings settings);
// {"curseforge": true} exactly when the build (or a test) gives a CurseForge key.
Result<ordered_json> features();
// Physical memory in whole MiB; 0 when the system cannot tell.
Result<std::uint64_t> system_memory_mb();

// "https://" links without white space or double quotes only.
// Failure: "Only https links can be opened."; the system's text when the
// opener cannot be started.
Result<> open_url(const std::string& url);
Result<> open_data_folder();
// A folder of the instance's game directory by name ("" for the directory
// itself), created first. Failure: game_dir's sentence, "Unknown folder.",
// or the system's text when the folder cannot be created.
Result<> open_instance_folder(const std::string& id, const std::string& sub);

// Makes the instance and gives a fitting one the client mod; answers the record.
Result<ordered_json> create_instance(std::string name, std::string version, std::string loader,
                                     std::string loader_version);

// True when the link may be handed to the browser (the check of open_url).
bool is_openable_link(std::string_view url);

}  // namespace cv::app
