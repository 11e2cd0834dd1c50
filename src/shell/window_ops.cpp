/*
 * Carries each operation to the main loop as a heap-held OpRequest; the window is looked up there,
 * when the operation runs, so one closed in the meantime is simply skipped.
 */
#include "shell/window_ops.hpp"

#include <string>

#include "shell/main_loop.hpp"
#include "shell/main_window.hpp"

namespace cv::shell {
namespace {

struct OpRequest {
  std::string label;
  WindowOp op;
};

void apply(GtkWindow* window, WindowOp op) {
  switch (op) {
    case WindowOp::Show: gtk_widget_show(GTK_WIDGET(window)); break;
    case WindowOp::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
    case WindowOp::Minimise: gtk_window_iconify(window); break;
    case WindowOp::Restore:
      // A hidden window may be minimised too, so both states are undone.
      gtk_widget_show(GTK_WIDGET(window));
      gtk_window_deiconify(window);
      break;
    case WindowOp::Focus: gtk_window_present(window); break;
  }
}

}  // namespace

// The label is copied, as the caller's view may be gone by the time the loop gets to it.
void request_window_op(std::string_view label, WindowOp op) {
  invoke_on_main(
      [](gpointer data) -> gboolean {
        auto* request = static_cast<OpRequest*>(data);
        if (ShellWindow* shell = find_window(request->label)) apply(shell->window, request->op);
        return G_SOURCE_REMOVE;
      },
      new OpRequest{std::string(label), op},
      [](gpointer data) { delete static_cast<OpRequest*>(data); });
}

}  // namespace cv::shell
