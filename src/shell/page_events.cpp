#include "shell/page_events.hpp"

#include <string>

#include <glib.h>

#include "base/events.hpp"
#include "shell/config.hpp"
#include "shell/main_loop.hpp"
#include "shell/main_window.hpp"
#include "shell/page_script.hpp"

namespace cv::shell {
namespace {

gboolean deliver(gpointer data) {
  auto* script = static_cast<std::string*>(data);
  // A page that went away, or a window already closed, simply misses the event.
  if (ShellWindow* main = find_window(kMainWindow))
    webkit_web_view_evaluate_javascript(main->view, script->c_str(),
                                        static_cast<gssize>(script->size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void install_page_events() {
  set_event_sink([](std::string_view event, const ordered_json& payload) {
    auto* script = new std::string(event_script(event, payload));
    invoke_on_main(deliver, script, [](gpointer data) { delete static_cast<std::string*>(data); });
  });
}

}  // namespace cv::shell
