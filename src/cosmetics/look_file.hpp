#pragma once
// The look file "cosmetics-me.json" in the folder shared with the in-game
// client mod: the look of one account at a time, so the player's own game
// shows it even when the service can't be reached. The client mod writes it
// too. Blocking (file); no lock: writes rename a complete file into place.
#include <filesystem>
#include <string_view>

#include "base/records.hpp"

namespace cv::cosmetics {

// shared_dir()/"cosmetics-me.json".
std::filesystem::path look_file_path();

// The look saved for uuid (compared byte for byte with the file's "uuid");
// an empty look for a missing, unreadable or malformed file and for another
// account's. Never fails.
Look read_look_file(std::string_view uuid);

// {"cape","head","uuid","wings"}; a failed write is dropped.
void write_look_file(std::string_view uuid, const Look& look);

}  // namespace cv::cosmetics
