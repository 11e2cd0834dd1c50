#pragma once
// Every location the launcher uses, derived in one place from the roots.
// data_dir is computed once per process ($XDG_DATA_HOME/CorvaneLauncher, else
// $HOME/.local/share/CorvaneLauncher, else ./CorvaneLauncher) and created on
// first use; a failure to create it is not reported.
#include <filesystem>

namespace cv::inline base {

std::filesystem::path data_dir();
// $HOME/.corvane, the folder shared with the in-game client mod ("." when HOME is unset).
std::filesystem::path shared_dir();
// $XDG_CONFIG_HOME/CorvaneLauncher, else $HOME/.config/CorvaneLauncher.
std::filesystem::path config_dir();

// Tests only: forget the computed data directory so the next call reads the
// environment again.
void reset_paths_for_tests();

}  // namespace cv::base
