#pragma once
// A window that outlives its page: when the page's web process ends (a
// crash, the out-of-memory killer), the window loads its page again, which
// asks the launcher what runs now; past a few times in a short span it shows
// a plain message box instead, whose Close closes the window. The page's own
// buttons went with it, so the box, and the window manager's close, are the
// player's way out. Main thread only.
#include <string>

#include "shell/main_window.hpp"

namespace cv::shell {

// From now on, the window's page is started again at start_uri whenever its
// web process ends; the message says why when it is not.
void restart_page_when_it_ends(ShellWindow& window, std::string start_uri, std::string title);

}  // namespace cv::shell
