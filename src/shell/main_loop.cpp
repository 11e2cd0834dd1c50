/*
 * Ownership of the default main context decides whether work runs in place or is queued.
 */
#include "shell/main_loop.hpp"

namespace cv::shell {

void invoke_on_main(GSourceFunc fn, gpointer data, GDestroyNotify notify) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn(data);
    if (notify) notify(data);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, notify);
}

}  // namespace cv::shell
