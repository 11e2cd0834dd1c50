// The window benchmark's baseline: a GTK window holding one WebKit web view
// that loads a small static page from a custom scheme, with the libraries the
// launcher uses and nothing of its own. run.sh starts it beside the launcher,
// round by round, and prints the launcher's figures as ratios to this one's.
// Without a graphics device it skips GL the way the launcher does, so the
// baseline is the quickest bare view this machine can show.
//   bench_window
#include <filesystem>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Dark like the launcher, with text and a gradient so the first frame has
// more than a few colours (the watcher's sign that the page painted).
constexpr std::string_view kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Bare web view</title>
<style>
  html, body { margin: 0; height: 100%; background: #070E15; color: #E7ECE5;
               font: 14px/1.45 system-ui, sans-serif; }
  main { height: 100%; display: grid; place-content: center; text-align: center;
         background: radial-gradient(circle at 50% 40%, #1B2A38, #070E15 60%); }
  h1 { font-size: 34px; letter-spacing: 0.2em; color: #D8BC8D; margin: 0 0 8px; }
</style></head>
<body><main><h1>BARE WEB VIEW</h1><p>A static page from a custom scheme.</p></main></body></html>
)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(),
                                                             static_cast<gssize>(kPage.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
  g_object_unref(stream);
}

bool has_graphics_device() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/sys/class/drm", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("card") && name.find('-') == std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool gl = has_graphics_device();
  if (!gl) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve_page, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  if (!gl)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  GdkRGBA background{7 / 255.0, 14 / 255.0, 21 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
  return 0;
}
