#pragma once
// The launcher's window: a GTK window holding the web view, made from the
// configuration's window table (its right-click menu only a text field's
// editing items), and the setup step that gives it its icons.
// Main thread only; the window registry is touched by nothing else.
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace cv::shell {

// The last primary-button press on the web view, for starting a window move
// from the page (the page's call arrives after the event itself).
struct PointerPress {
  bool known = false;
  int button = 0;
  double root_x = 0, root_y = 0;
  guint32 time = 0;
};

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  PointerPress last_press;
};

// Makes and shows the window with its web view (the page is loaded by the
// caller). Closing the window ends the main loop.
ShellWindow& make_window(const WindowSettings& settings, WebKitWebContext* context,
                         WebKitUserContentManager* content);

// Without a graphics adapter WebKit would composite through a software GL
// renderer (and start one in this process too): more time before the first
// frame, more memory and a thread per core, to show what its own painting
// shows as well. Then neither GDK nor the views make use of GL; with an
// adapter nothing changes. Call before GTK starts.
void paint_without_gl_unless_a_gpu();

ShellWindow* find_window(std::string_view label);  // none once closed
ShellWindow* window_of_view(WebKitWebView* view);  // none for a view of no window

// The setup step: the carried icon images become the icons of the window
// "main" and the default of any later window. Never fails; without the window
// or the images nothing happens.
void set_window_icon();

}  // namespace cv::shell
