#include "shell/application.hpp"

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_scheme.hpp"
#include "shell/dead_page.hpp"
#include "shell/ipc_scheme.hpp"
#include "shell/main_window.hpp"
#include "shell/navigation.hpp"
#include "shell/page_events.hpp"
#include "shell/page_script.hpp"
#include "shell/playing_tray.hpp"
#include "shell/probe.hpp"
#include "shell/screenshot_scheme.hpp"

namespace cv::shell {
namespace {

void register_schemes(WebKitWebContext* context, const LauncherConfig& config) {
  register_app_scheme(context, config);
  register_screenshot_scheme(context);
  register_ipc_scheme(context, config);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, "ipc", "cvshot"})
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  // The page on cv:// reaches these by fetch, which is cross-origin.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "cvshot");
}

WebKitUserContentManager* page_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = window_bridge_script();
  // Top frame of our own origin only: frames inside the page, and any page
  // that is not ours, never get the bridge object.
  const char* ours[] = {"cv://localhost/*", nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ours, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  return content;
}

// The page draws itself dark whatever GTK prefers, yet a change of this makes
// GTK parse its theme again (40-90 ms on the main thread) and WebKit repaint
// the whole page: so it is set only before GTK first draws over the page (a
// menu, dialog or tooltip). Set before the window, it held up the first
// frame; set while the page loaded, it held up the starting web process.
void prefer_dark_theme(bool dark) {
  static bool set = false;
  if (set) return;
  set = true;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

// Connected swapped, for the view's signals before GTK draws over the page:
// the data comes first, and the default handler still runs.
gboolean prefer_dark_theme_now(gpointer dark) {
  prefer_dark_theme(dark != nullptr);
  return FALSE;
}

void prefer_dark_theme_on_demand(WebKitWebView* view, bool dark) {
  gpointer data = dark ? GINT_TO_POINTER(1) : nullptr;
  for (const char* signal :
       {"show-option-menu", "run-file-chooser", "run-color-chooser", "context-menu", "script-dialog",
        "query-tooltip"})
    g_signal_connect_swapped(view, signal, G_CALLBACK(prefer_dark_theme_now), data);
}

struct Startup {
  const LauncherConfig* config;
  WebKitWebContext* context;
  WebKitUserContentManager* content;
};

// Runs once the loop is up, as the window is made when the loop is ready and
// the setup step right after it.
gboolean open_main_window(gpointer data) {
  auto* startup = static_cast<Startup*>(data);
  const LauncherConfig& config = *startup->config;
  ShellWindow& main = make_window(config.window, startup->context, startup->content);
  guard_navigation(main.view);
  set_window_icon();
  start_probe_if_asked(main);
  std::string start = "cv://localhost/" + config.window.start_page;
  restart_page_when_it_ends(main, start, config.product_name);
  webkit_web_view_load_uri(main.view, start.c_str());
  prefer_dark_theme_on_demand(main.view, config.window.dark);
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_start_refusal(const LauncherConfig& config, const std::string& sentence) {
  g_set_prgname("corvane-launcher");
  if (!gtk_init_check(nullptr, nullptr)) return;
  prefer_dark_theme(config.window.dark);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", sentence.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), config.product_name.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

Result<int> run_application(const LauncherConfig& config) {
  g_set_prgname("corvane-launcher");
  g_set_application_name(config.product_name.c_str());
  paint_without_gl_unless_a_gpu();
  // No arguments: the command line is not the launcher's business.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  WebKitWebContext* context = webkit_web_context_get_default();
  register_schemes(context, config);
  install_page_events();
  install_window_control();
  static Startup startup{&config, context, page_content()};
  g_idle_add(open_main_window, &startup);
  gtk_main();
  return 0;
}

}  // namespace cv::shell
