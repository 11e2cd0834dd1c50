#pragma once
// Carrying work to the main loop's thread, the one that owns GTK and WebKit.
// GLib's own g_main_context_invoke runs the work in place on a worker
// whenever no loop holds the context (before the loop starts, and once it has
// ended, while the launcher is stopping): these never do.
#include <glib.h>

namespace cv::shell {

// Runs fn(data) at once when called on the running loop's thread, else queues
// it there; then notify(data). Work queued after the loop has ended never runs.
void invoke_on_main(GSourceFunc fn, gpointer data, GDestroyNotify notify);

}  // namespace cv::shell
