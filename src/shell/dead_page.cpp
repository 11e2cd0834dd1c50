/*
 * Reloads the start page when its web process dies, until may_restart_page says no; then it shows
 * an error box whose closing also closes the main window.
 */
#include "shell/dead_page.hpp"

#include <chrono>

#include "shell/page_restarts.hpp"

namespace cv::shell {
namespace {

constexpr const char* kPageGaveUp =
    "The launcher's page stopped working several times in a row, so it is not started again. "
    "Installs still running go on until you close the launcher; then start it again.";

// Belongs to the signal connection and outlives each web process, so may_restart_page is handed
// the same restarts at every termination. The window is pointed at, not owned.
struct DeadPage {
  GtkWindow* window;
  std::string start_uri;
  std::string title;
  PageRestarts restarts;
};

// The response value is ignored, so the button and closing the box itself end the same way. GTK
// does not destroy a dialog on its response, so this does.
void close_with_the_box(GtkDialog* box, gint, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(box));
  gtk_window_close(window);
}

void show_gave_up(DeadPage& page) {
  GtkWidget* box = gtk_message_dialog_new(page.window, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", kPageGaveUp);
  gtk_window_set_title(GTK_WINDOW(box), page.title.c_str());
  g_signal_connect(box, "response", G_CALLBACK(close_with_the_box), page.window);
  // Shown rather than run, so the signal handler returns to the main loop while the box is open.
  gtk_widget_show_all(box);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // Ended by our own call: nothing to start again.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& page = *static_cast<DeadPage*>(data);
  g_message("the page's web process ended (%s)",
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  if (may_restart_page(page.restarts, std::chrono::steady_clock::now()))
    webkit_web_view_load_uri(view, page.start_uri.c_str());
  else
    show_gave_up(page);
}

}  // namespace

void restart_page_when_it_ends(ShellWindow& window, std::string start_uri, std::string title) {
  auto* page = new DeadPage{window.window, std::move(start_uri), std::move(title), {}};
  // The destroy notify frees the record when the connection goes, at the latest with the view.
  g_signal_connect_data(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        page, [](gpointer data, GClosure*) { delete static_cast<DeadPage*>(data); },
                        GConnectFlags{});
}

}  // namespace cv::shell
