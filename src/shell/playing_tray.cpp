#include "shell/playing_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/endpoints.hpp"
#include "platform/window_control.hpp"
#include "play/tray.hpp"
#include "shell/icons.hpp"
#include "shell/main_loop.hpp"
#include "shell/main_window.hpp"

namespace cv::shell {
namespace {

using platform::MainWindowOp;
using platform::TrayItem;

AppIndicator* indicator = nullptr;  // main thread only

// Runs work on the main loop without waiting.
void on_main(std::function<void()> work) {
  invoke_on_main(
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void apply(MainWindowOp op) {
  ShellWindow* main = find_window(kMainWindow);
  if (main == nullptr) return;
  GtkWindow* window = main->window;
  switch (op) {
    case MainWindowOp::Show: gtk_widget_show(GTK_WIDGET(window)); break;
    case MainWindowOp::Hide: gtk_widget_hide(GTK_WIDGET(window)); break;
    case MainWindowOp::Minimise: gtk_window_iconify(window); break;
    case MainWindowOp::Unminimise: gtk_window_deiconify(window); break;
    case MainWindowOp::Focus: gtk_window_present(window); break;
  }
}

// Without a tray host the icon would never appear and a hidden window could
// not be brought back, so the caller minimises instead.
bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The largest carried icon, written where the indicator's theme path points.
std::string icon_folder() {
  auto icons = window_icons();
  if (icons.empty()) return {};
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "corvane-launcher";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const IconImage& image = icons.back();
  std::ofstream(dir / "corvane-playing.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data), static_cast<std::streamsize>(image.size));
  return dir.string();
}

GtkWidget* build_menu(const std::vector<TrayItem>& items, GtkWidget** open_item) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* row = item.id.empty() ? gtk_separator_menu_item_new()
                                     : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.id.empty()) {
      g_signal_connect_data(
          row, "activate",
          G_CALLBACK(+[](GtkMenuItem*, gpointer id) {
            // After the menu has closed: the handler may remove the icon.
            std::string chosen = static_cast<const char*>(id);
            on_main([chosen] { play::on_playing_tray_menu(chosen); });
          }),
          g_strdup(item.id.c_str()), [](gpointer id, GClosure*) { g_free(id); },
          GConnectFlags{});
      if (item.id == "open") *open_item = row;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), row);
  }
  gtk_widget_show_all(menu);
  return menu;
}

void show_on_main(const std::vector<TrayItem>& items) {
  if (indicator == nullptr) {
    std::string folder = icon_folder();
    indicator = app_indicator_new_with_path("playing", folder.empty() ? "" : "corvane-playing",
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            folder.c_str());
    // The indicator has no tooltip of its own; hosts show its title on hover.
    app_indicator_set_title(indicator, "Corvane Launcher: Minecraft is running");
  }
  GtkWidget* open_item = nullptr;
  app_indicator_set_menu(indicator, GTK_MENU(build_menu(items, &open_item)));
  // Indicators open their menu on a click; the host's secondary activation
  // is the one plain click that can reopen the window directly.
  if (open_item != nullptr) app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Result<> show_playing_tray(const std::vector<TrayItem>& items) {
  if (!tray_host_present()) return fail("There is no tray to show the game in.");
  on_main([items] { show_on_main(items); });
  return {};
}

void remove_playing_tray() {
  on_main([] {
    if (indicator != nullptr) app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  });
}

}  // namespace

void install_window_control() {
  platform::set_window_control({
      // The window is made before any game can start and lives as long as the loop.
      .main_exists = [] { return true; },
      .main_window = [](MainWindowOp op) { on_main([op] { apply(op); }); },
      .show_playing_tray = show_playing_tray,
      .remove_playing_tray = remove_playing_tray,
      // WebKitGTK sets memory limits per web context at its creation only; no per-view level.
      .webview_playing = [](bool) {},
      .on_main = on_main,
      .quit = [] { on_main([] { gtk_main_quit(); }); },
  });
}

}  // namespace cv::shell
