/*
 * Forwards requests about the main window, the tray and the main loop to a replaceable set of
 * callbacks. Each request works on its own copy of the set, so a swap on another thread can't take
 * a callback away in mid-call. Callbacks are tested before use, because calling an empty
 * std::function throws.
 */
#include "platform/window_control.hpp"

#include <cstdlib>
#include <utility>

#include "base/replaceable.hpp"

namespace cv::platform {
namespace {

Replaceable<WindowControl>& control_slot() {
  static Replaceable<WindowControl> slot;
  return slot;
}

}  // namespace

WindowControl set_window_control(WindowControl control) {
  return control_slot().replace(std::move(control));
}

WindowControl window_control() { return control_slot().get(); }

bool main_window_exists() {
  auto control = window_control();
  return control.main_exists && control.main_exists();
}

void request_main_window(MainWindowOp op) {
  auto control = window_control();
  if (control.main_window) control.main_window(op);
}

Result<> show_playing_tray(const std::vector<TrayItem>& menu) {
  auto control = window_control();
  if (!control.show_playing_tray) return fail("There is no tray.");
  return control.show_playing_tray(menu);
}

void remove_playing_tray() {
  auto control = window_control();
  if (control.remove_playing_tray) control.remove_playing_tray();
}

void set_webview_playing(bool playing) {
  auto control = window_control();
  if (control.webview_playing) control.webview_playing(playing);
}

// Without on_main the work runs on the calling thread and is finished before this returns, so a
// caller can't count on it being deferred.
void run_on_main(std::function<void()> work) {
  auto control = window_control();
  if (control.on_main) {
    control.on_main(std::move(work));
  } else {
    work();
  }
}

void quit_launcher() {
  auto control = window_control();
  if (control.quit) {
    control.quit();
  } else {
    std::exit(0);
  }
}

}  // namespace cv::platform
