#pragma once
// Turning off the JEI mod's recipe-sync warning before a launch: the game
// directory's "config/jei/client/default/jei-client.ini" gets the switch set
// to false when a JEI archive is in "mods". Blocking file work; no locks.
#include <filesystem>
#include <string_view>

namespace cv::play {

inline constexpr std::string_view kJeiQuietText =
    "[advanced]\n\trecipeSyncWarningEnabled = false\n";

// Never fails: what cannot be listed, read or written is left as it is.
void quiet_jei_warning(const std::filesystem::path& game_dir);

}  // namespace cv::play
