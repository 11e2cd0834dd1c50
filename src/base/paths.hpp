#pragma once
// Every location the launcher uses, derived in one place from the roots.
// data_dir is computed once per process ($XDG_DATA_HOME/CorvaneLauncher, else
// $HOME/.local/share/CorvaneLauncher, else ./CorvaneLauncher) and created on
// first use; a failure to create it is not reported.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace cv::inline base {

std::filesystem::path data_dir();
// $HOME/.corvane, the folder shared with the in-game client mod ("." when HOME is unset).
std::filesystem::path shared_dir();
// $XDG_CONFIG_HOME/CorvaneLauncher, else $HOME/.config/CorvaneLauncher.
std::filesystem::path config_dir();

// The folders under the data folder; none is created here.
std::filesystem::path instances_dir();  // "instances"
std::filesystem::path versions_dir();   // "versions"
std::filesystem::path libraries_dir();  // "libraries"
std::filesystem::path assets_dir();     // "assets"
std::filesystem::path runtime_dir();    // "runtime", the Java runtimes
std::filesystem::path cache_dir();      // "cache"
std::filesystem::path skins_dir();      // "skins", the skin library

// "instances/<id>"; failure: check_name's refusal of the id.
Result<std::filesystem::path> instance_dir(std::string_view id);
// The player's downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else
// $HOME/Downloads ("./Downloads" when HOME is unset). Not created.
std::filesystem::path downloads_dir();

// Tests only: forget the computed data directory so the next call reads the
// environment again.
void reset_paths_for_tests();

}  // namespace cv::base
