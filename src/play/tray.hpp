#pragma once
// The launcher window and the "playing" tray icon while games run: the menu
// (open, one "Close {name}" per running game, quit), hiding behind it and
// coming back. The menu and the handlers are plain code over the installed
// window control, so a fake control tests them. build_playing_tray takes the
// running_games lock to copy the ids and reads instance files after it.
#include <atomic>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/window_control.hpp"

namespace cv::play {

// True while the launcher keeps the main window hidden behind the playing icon.
extern std::atomic<bool> hidden_by_launcher;

// The menu for the games running now, top to bottom.
std::vector<platform::TrayItem> playing_tray_menu();
// Shows the menu on the playing icon, creating it when needed.
Result<> build_playing_tray();
// Clears the flag, removes the icon, and shows, restores and focuses the window.
void show_main_window();
// After a game ended while hidden: the menu of the remaining games, or the window.
void after_game_window();
// The menu's item chosen; quit asks the shell to end the launcher.
void on_playing_tray_menu(std::string_view item_id);

}  // namespace cv::play
