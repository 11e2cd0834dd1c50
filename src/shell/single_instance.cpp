#include "shell/single_instance.hpp"

#include <gio/gio.h>

#include "play/tray.hpp"

namespace cv::shell {

bool handed_to_running_launcher(const LauncherConfig& config) {
  // Kept for the life of the process: the first launcher's registration on
  // the bus lasts as long as the object.
  GApplication* app = g_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Called on the main loop of the first launcher for each later start; as
  // the tray's "open", it also ends hiding behind the tray.
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer) {
                     play::show_main_window();
                   }),
                   nullptr);
  // Without a session bus GLib registers the application as a lone one.
  if (!g_application_register(app, nullptr, nullptr)) {
    g_object_unref(app);
    return false;
  }
  if (!g_application_get_is_remote(app)) return false;
  g_application_activate(app);
  // The call is only queued: it must have left before this process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(app);
  return true;
}

}  // namespace cv::shell
