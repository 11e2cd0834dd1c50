#pragma once
// What the game session asks of the launcher window and the playing tray
// icon. The shell installs the real one at start-up (GTK, the tray); without
// one there is no window and no tray. Any thread: the control is swapped and
// copied under its own mutex, and every operation returns at once (the shell
// carries it to the main loop).
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cv::platform {

enum class MainWindowOp { Show, Hide, Minimise, Unminimise, Focus };

// One row of the tray menu; an empty id is a separator.
struct TrayItem {
  std::string id;
  std::string text;
};

struct WindowControl {
  std::function<bool()> main_exists;
  std::function<void(MainWindowOp)> main_window;
  // Creates the "playing" icon with this menu, or replaces the menu of the one shown.
  std::function<Result<>(const std::vector<TrayItem>&)> show_playing_tray;
  std::function<void()> remove_playing_tray;
  // The web view's memory level: low while the window hides for a game.
  std::function<void(bool playing)> webview_playing;
  // Runs work on the main thread, not waiting for it.
  std::function<void(std::function<void()>)> on_main;
  // Ends the launcher with exit code 0; running games keep running.
  std::function<void()> quit;
};

// Installs control and returns the previous one.
WindowControl set_window_control(WindowControl control);
WindowControl window_control();

// The calls below do nothing (or fail) when the control lacks that part.
bool main_window_exists();
void request_main_window(MainWindowOp op);
Result<> show_playing_tray(const std::vector<TrayItem>& menu);
void remove_playing_tray();
void set_webview_playing(bool playing);
void run_on_main(std::function<void()> work);
// Without a shell to ask, the process ends with 0 directly.
void quit_launcher();

}  // namespace cv::platform
