#pragma once
// Window operations asked for from any thread (the game session hides and
// restores the launcher): each is carried to the main loop and applied to the
// window with the given label, if it still exists. Never blocks.
#include <string_view>

namespace cv::shell {

enum class WindowOp { Show, Hide, Minimise, Restore, Focus };

void request_window_op(std::string_view label, WindowOp op);

}  // namespace cv::shell
