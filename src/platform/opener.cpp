/*
 * Opens targets with xdg-open and shows files through the file manager's D-Bus interface, both
 * behind a replaceable pair of functions. A reveal makes the path absolute, then on its own thread
 * tries show_items and, if that fails, opens the parent folder.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include <utility>

#include "base/replaceable.hpp"
#include "base/runtime.hpp"
#include "platform/spawn.hpp"

namespace cv::platform {
namespace {

constexpr int kShowItemsTimeoutMs = 2000;

Result<> open_with_desktop(const std::string& target) {
  auto started = spawn_detached("xdg-open", {target});
  if (!started) return std::unexpected(started.error());
  return {};
}

// Asks the session's file manager to show the file selected.
bool show_items(const std::filesystem::path& file) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GFile* gfile = g_file_new_for_path(file.c_str());
  char* uri = g_file_get_uri(gfile);
  g_object_unref(gfile);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  // g_variant_new consumes the builder and the call consumes the floating tuple, so neither is
  // freed here. The empty string fills the method's startup id argument.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void reveal_file(const std::filesystem::path& file) {
  std::error_code ec;
  // Resolved before the thread starts, so a later change of working directory cannot alter which
  // file is meant. On failure the path is used as given.
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) absolute = file;
  // The D-Bus call may wait for the file manager, so it runs off the caller's thread.
  start_thread([absolute] {
    if (show_items(absolute)) return;
    // Goes through the opener in use, so a replaced open function receives this fallback as well.
    // A bare "a.txt" has an empty parent, hence ".".
    auto folder = absolute.parent_path();
    (void)opener().open(folder.empty() ? std::string(".") : folder.string());
  });
}

}  // namespace

namespace {

Replaceable<Opener>& opener_slot() {
  static Replaceable<Opener> slot(system_opener());
  return slot;
}

}  // namespace

Opener opener() { return opener_slot().get(); }

Opener set_opener(Opener other) { return opener_slot().replace(std::move(other)); }

Opener system_opener() { return Opener{open_with_desktop, reveal_file}; }

void reveal_in_explorer(const std::filesystem::path& path) { opener().reveal(path); }

}  // namespace cv::platform
