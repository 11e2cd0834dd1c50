/*
 * Builds the tray menu shown while games run and acts on the item chosen. A game's item id is
 * "stop:" plus its instance id, and the handler cuts that prefix off to call stop_game. When a
 * game ends, the menu is rebuilt, or the window returns if none is left.
 */
#include "play/tray.hpp"

#include <string>

#include "mc/instance_store.hpp"
#include "mc/running_games.hpp"
#include "play/session.hpp"

namespace cv::play {

std::atomic<bool> hidden_by_launcher{false};

std::vector<platform::TrayItem> playing_tray_menu() {
  std::vector<platform::TrayItem> menu{{"open", "Open Corvane"}};
  auto ids = mc::running_ids();
  if (!ids.empty()) {
    menu.push_back({});
    for (const auto& id : ids) {
      // A game whose record can't be read can still be closed, listed under its id.
      auto instance = mc::load_instance(id);
      menu.push_back({"stop:" + id, "Close " + (instance ? instance->name : id)});
    }
  }
  menu.push_back({});
  menu.push_back({"quit", "Quit the launcher"});
  return menu;
}

Result<> build_playing_tray() { return platform::show_playing_tray(playing_tray_menu()); }

void show_main_window() {
  // Flag and icon go even when there is no window to show.
  hidden_by_launcher = false;
  platform::remove_playing_tray();
  if (!platform::main_window_exists()) return;
  platform::set_webview_playing(false);
  platform::request_main_window(platform::MainWindowOp::Show);
  platform::request_main_window(platform::MainWindowOp::Unminimise);
  platform::request_main_window(platform::MainWindowOp::Focus);
}

void after_game_window() {
  if (mc::any_running()) {
    (void)build_playing_tray();
  } else {
    show_main_window();
  }
}

void on_playing_tray_menu(std::string_view item_id) {
  // A bare "stop:" with no id is ignored.
  constexpr std::string_view stop = "stop:";
  if (item_id == "open") {
    show_main_window();
  } else if (item_id == "quit") {
    platform::quit_launcher();
  } else if (item_id.size() >= stop.size() + 1 && item_id.starts_with(stop)) {
    // The console and the game's end show what happened.
    (void)stop_game(item_id.substr(stop.size()));
  }
}

}  // namespace cv::play
