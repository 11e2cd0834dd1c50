#pragma once
// The shell's side of the game session: the window operations and the
// "playing" tray icon (an AppIndicator with the carried icon), installed as
// the core's window control at start-up. Every operation is carried to the
// main loop; the tray check asks the session bus once, blocking its caller.
namespace cv::shell {

void install_window_control();

}  // namespace cv::shell
