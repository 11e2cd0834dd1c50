#include "shell/page_events.hpp"

#include <string>

#include "base/events.hpp"
#include "shell/config.hpp"
#include "shell/main_window.hpp"
#include "shell/page_event_queue.hpp"

namespace cv::shell {

void install_page_events() {
  set_event_sink(ordered_page_sink([](const std::string& script) {
    // A page that went away, or a window already closed, simply misses the event.
    if (ShellWindow* main = find_window(kMainWindow))
      webkit_web_view_evaluate_javascript(main->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }));
}

}  // namespace cv::shell
