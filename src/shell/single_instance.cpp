#include "shell/single_instance.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "play/tray.hpp"

namespace cv::shell {
namespace {

// How long a start waits for the bus and a running launcher to answer. A
// first launcher that is stopped or hung would otherwise hold a second start,
// with nothing on screen, for D-Bus's default of 25 s.
constexpr auto kAnswerBound = std::chrono::seconds(3);

// How long a start keeps asking a launcher that holds the data folder and
// runs but has not answered yet: its sweep and its window come before its
// first answer, seconds on a slow disk. Bounded all the same, for one that
// hangs while it runs.
constexpr auto kStartingBound = std::chrono::seconds(20);
constexpr auto kAskAgainAfter = std::chrono::milliseconds(250);

// What the desktop gives a start to let its window come forward past
// focus-stealing prevention, under the keys of the application's bus
// interface: the startup notification id (X11) and the activation token
// (Wayland).
constexpr std::pair<const char*, const char*> kDesktopIds[] = {
    {"desktop-startup-id", "DESKTOP_STARTUP_ID"},
    {"activation-token", "XDG_ACTIVATION_TOKEN"},
};

GApplicationClass* base_class = nullptr;

// In a second start: the ids travel with its activation.
void add_desktop_ids(GApplication* app, GVariantBuilder* builder) {
  base_class->add_platform_data(app, builder);
  for (auto [key, variable] : kDesktopIds) {
    const char* value = g_getenv(variable);
    if (value && *value && g_utf8_validate(value, -1, nullptr))
      g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(value));
  }
}

// In the first launcher, before "activate" presents the window: the display
// presents it with the second start's id, as GTK's own applications do.
void take_desktop_ids(GApplication* app, GVariant* platform_data) {
  base_class->before_emit(app, platform_data);
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  const char* startup_id = nullptr;
  const char* token = nullptr;
  g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id);
  g_variant_lookup(platform_data, "activation-token", "&s", &token);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, startup_id);
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, token ? token : startup_id);
#endif
}

// Once the window is presented: the desktop's launch feedback for the second
// start ends.
void end_startup_feedback(GApplication* app, GVariant* platform_data) {
  base_class->after_emit(app, platform_data);
  const char* startup_id = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (display && g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id))
    gdk_display_notify_startup_complete(display, startup_id);
}

GType launcher_application_type() {
  static const GType type = g_type_register_static_simple(
      G_TYPE_APPLICATION, "CvLauncherApplication", sizeof(GApplicationClass),
      [](gpointer klass, gpointer) {
        base_class = static_cast<GApplicationClass*>(g_type_class_peek_parent(klass));
        auto* app_class = static_cast<GApplicationClass*>(klass);
        app_class->add_platform_data = add_desktop_ids;
        app_class->before_emit = take_desktop_ids;
        app_class->after_emit = end_startup_feedback;
      },
      sizeof(GApplication), nullptr, G_TYPE_FLAG_NONE);
  return type;
}

// Cancels the bus calls that have not been answered within the bound.
std::jthread cancel_when_late(GCancellable* cancellable) {
  return std::jthread([cancellable](std::stop_token done) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    if (!woken.wait_for(lock, done, kAnswerBound, [&] { return done.stop_requested(); }))
      g_cancellable_cancel(cancellable);
  });
}

// The process that holds the data folder's lock (lock_data_folder's
// kDataFolderLock), from the kernel's list of locks: "1: FLOCK ADVISORY WRITE
// PID MAJOR:MINOR:INODE 0 EOF", the device's numbers in two hex digits.
std::optional<pid_t> data_folder_lock_holder() {
  struct stat lock {};
  if (::stat((data_dir() / kDataFolderLock).c_str(), &lock) != 0) return std::nullopt;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(lock.st_dev), minor(lock.st_dev),
                static_cast<unsigned long>(lock.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, held;
    long pid = 0;
    if (fields >> number >> kind >> mode >> access >> pid >> held && kind == "FLOCK" &&
        held == file)
      return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

// Neither ended nor stopped (a stopped launcher answers nobody until it is
// continued): the state after the name in /proc/PID/stat.
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto name_end = text.rfind(')');
  if (name_end == text.npos || name_end + 2 >= text.size()) return false;
  char state = text[name_end + 2];
  return state != 'T' && state != 't' && state != 'Z' && state != 'X';
}

}  // namespace

HandOver hand_over_to_running_launcher(const LauncherConfig& config) {
  // Kept for the life of the process: the first launcher's registration on
  // the bus lasts as long as the object.
  auto* app = static_cast<GApplication*>(g_object_new(launcher_application_type(),
                                                      "application-id", config.identifier.c_str(),
                                                      "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
  // Called on the main loop of the first launcher for each later start; as
  // the tray's "open", it also ends hiding behind the tray.
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer) {
                     play::show_main_window();
                   }),
                   nullptr);
  GCancellable* late = g_cancellable_new();
  HandOver outcome = HandOver::first;
  {
    std::jthread deadline = cancel_when_late(late);
    // Without a session bus GLib registers the application as a lone one; a
    // first launcher that does not answer fails the registration.
    if (!g_application_register(app, late, nullptr)) {
      g_object_unref(app);
      outcome = HandOver::unanswered;
    } else if (g_application_get_is_remote(app)) {
      g_application_activate(app);
      // The call is only queued: it must have left before this process ends.
      if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, late, nullptr);
      g_object_unref(app);
      outcome = HandOver::handed;
    }
  }
  g_object_unref(late);
  return outcome;
}

bool handed_to_starting_launcher(const LauncherConfig& config) {
  const auto until = std::chrono::steady_clock::now() + kStartingBound;
  while (std::chrono::steady_clock::now() < until) {
    auto holder = data_folder_lock_holder();
    if (!holder || !runs(*holder)) return false;
    switch (hand_over_to_running_launcher(config)) {
      case HandOver::handed: return true;
      case HandOver::first: return false;  // the other one has left the bus
      case HandOver::unanswered: break;
    }
    std::this_thread::sleep_for(kAskAgainAfter);
  }
  return false;
}

}  // namespace cv::shell
