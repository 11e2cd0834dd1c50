/*
 * Builds the launcher's GTK window around a WebKit view and keeps a record of it until it is
 * destroyed. make_window adds the record first, because a signal handler holds a pointer to it,
 * then sets up the window, the view and the handlers before showing anything. A resizable window
 * without decorations gets a narrow margin around the view where a press starts a resize, and
 * follow_state removes it when the window is maximised or fullscreen. One cached adapter check
 * steers both the environment and the view's settings. Destroying the last window ends the main
 * loop.
 */
#include "shell/main_window.hpp"

#include <list>
#include <optional>
#include <vector>

#include "gpu/adapters.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/icons.hpp"

namespace cv::shell {
namespace {

// std::list keeps references stable while windows come and go.
std::list<ShellWindow>& windows() {
  static std::list<ShellWindow> all;
  return all;
}

std::string css_colour(const Colour& c) {
  char text[32];
  g_snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", c.red, c.green, c.blue, c.alpha / 255.0);
  return text;
}

void paint_background(GtkWindow* window, const Colour& colour) {
  GtkCssProvider* provider = gtk_css_provider_new();
  std::string css = "window { background-color: " + css_colour(colour) + "; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  // Added to this window's own style context, so the rule colours this window alone; the context
  // keeps its own reference when ours is dropped.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Keeps root coordinates, since a window move is measured on the screen and not within the page. A
// double click's extra event has another type and is ignored.
gboolean remember_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* shell = static_cast<ShellWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    shell->last_press = PointerPress{true, static_cast<int>(event->button), event->x_root,
                                     event->y_root, event->time};
  }
  return FALSE;  // the page gets the press as usual
}

// The window has no frame of its own, so a thin band around the page takes
// presses that resize it, as a frame's border would.
constexpr int kResizeBand = 4;
// How far along a side a corner reaches; the press must still lie in the 4 pixel band of one side.
constexpr int kResizeCorner = 14;

// Corners are tested before plain sides, since a point in a corner also lies on a side. In a
// window of 800 by 600, right starts at 796 and near_right at 786: x 790, y 2 gives north-east, x
// 400, y 2 gives north, and x 10, y 10 gives nothing, being in no band.
std::optional<GdkWindowEdge> edge_at(GtkWindow* window, double x, double y) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  bool left = x < kResizeBand, right = x >= width - kResizeBand;
  bool top = y < kResizeBand, bottom = y >= height - kResizeBand;
  bool near_left = x < kResizeCorner, near_right = x >= width - kResizeCorner;
  bool near_top = y < kResizeCorner, near_bottom = y >= height - kResizeCorner;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    default: return "e-resize";
  }
}

// Also false before the window is realised, when there is no GDK window to read a state from.
bool can_resize(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !gtk_window_get_resizable(window)) return false;
  auto state = gdk_window_get_state(gdk);
  return !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
}

gboolean press_on_band(GtkWidget* widget, GdkEventButton* event, gpointer) {
  auto* window = GTK_WINDOW(widget);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // Events the page did not take travel up to this handler with coordinates of another GDK window,
  // which edge_at would misread; only those on the window's own surface count.
  if (event->window != gtk_widget_get_window(widget) || !can_resize(window)) return FALSE;
  auto edge = edge_at(window, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(window, *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

gboolean hover_on_band(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (event->window != gdk) return FALSE;
  // Off the band, or when the window cannot be resized, edge is empty and the null cursor set
  // below brings back the default one.
  auto edge = can_resize(GTK_WINDOW(widget)) ? edge_at(GTK_WINDOW(widget), event->x, event->y)
                                             : std::nullopt;
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(*edge)) : nullptr;
  gdk_window_set_cursor(gdk, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return FALSE;
}

// A maximised window has nothing to resize, so the page then fills it.
gboolean follow_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* view = GTK_WIDGET(data);
  int band = (event->new_window_state &
              (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) ? 0 : kResizeBand;
  // The margin uncovers the window's own surface, where the band's events arrive; at 0 the view
  // covers it and no press can start a resize.
  gtk_widget_set_margin_start(view, band);
  gtk_widget_set_margin_end(view, band);
  gtk_widget_set_margin_top(view, band);
  gtk_widget_set_margin_bottom(view, band);
  return FALSE;
}

MenuItem menu_item_kind(WebKitContextMenuItem* item) {
  // Separators are told apart first, as they have no stock action to go by. Any action not listed
  // below, reload and back among them, comes out as Other.
  if (webkit_context_menu_item_is_separator(item)) return MenuItem::Separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return MenuItem::Edit;
    default:
      return MenuItem::Other;
  }
}

// WebKit's own menu would reload the page, go back or open an image in a new
// window in the middle of whatever runs: a text field keeps its editing
// items, and elsewhere no menu shows.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                           WebKitHitTestResult* hit, gpointer) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuItem> kinds;
  // items and kinds run in step, so an index from kept_menu_items fits both. The extra references
  // keep the items alive when remove_all drops the menu's own.
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    kinds.push_back(menu_item_kind(item));
  }
  auto kept = kept_menu_items(webkit_hit_test_result_context_is_editable(hit), kinds);
  webkit_context_menu_remove_all(menu);
  for (std::size_t i : kept) webkit_context_menu_append(menu, items[i]);
  for (auto* item : items) g_object_unref(item);
  return kept.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

// This ends the life of the ShellWindow itself, so a pointer or reference to it must not be used
// after the window is destroyed.
void forget_window(GtkWidget* widget, gpointer) {
  windows().remove_if([widget](const ShellWindow& w) { return GTK_WIDGET(w.window) == widget; });
  // The one window closing is the end of the launcher.
  if (windows().empty()) gtk_main_quit();
}

// Adapters are listed once, so the environment and the view's settings follow the same result for
// the whole process.
bool has_gpu() {
  static const bool found = !gpu::list_adapters(gpu::GpuSources{.pci_ids = {}}).empty();
  return found;
}

WebKitWebView* make_view(const WindowSettings& settings, WebKitWebContext* context,
                         WebKitUserContentManager* content) {
  WebKitSettings* web = webkit_settings_new();
  webkit_settings_set_enable_javascript(web, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(web, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(web, FALSE);
  if (!has_gpu())
    webkit_settings_set_hardware_acceleration_policy(web, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The context and the content manager can be set only at construction, hence the property list.
  // The new view has a floating reference, which the container in make_window takes over.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", web,
                                            nullptr));
  g_object_unref(web);
  // GDK wants channels from 0 to 1: 51 becomes 0.2 and 255 becomes 1.
  GdkRGBA background{settings.background.red / 255.0, settings.background.green / 255.0,
                     settings.background.blue / 255.0, settings.background.alpha / 255.0};
  webkit_web_view_set_background_color(view, &background);
  return view;
}

}  // namespace

ShellWindow& make_window(const WindowSettings& settings, WebKitWebContext* context,
                         WebKitUserContentManager* content) {
  // Filled in place in the list, so the address passed to remember_press below stays good while
  // the record exists.
  auto& shell = windows().emplace_back();
  shell.label = settings.label;
  shell.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(shell.window, settings.title.c_str());
  gtk_window_set_default_size(shell.window, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(shell.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (settings.centred) gtk_window_set_position(shell.window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(shell.window, settings.decorations);
  gtk_window_set_resizable(shell.window, settings.resizable);
  gtk_window_set_accept_focus(shell.window, settings.focus);
  paint_background(shell.window, settings.background);
  if (settings.maximised) gtk_window_maximize(shell.window);
  if (settings.fullscreen) gtk_window_fullscreen(shell.window);

  shell.view = make_view(settings, context, content);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.view, "button-press-event", G_CALLBACK(remember_press), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  // A decorated window has its frame to resize by and a fixed one has nothing to drag, so neither
  // gets the band or its margin.
  if (settings.resizable && !settings.decorations) {
    gtk_widget_add_events(GTK_WIDGET(shell.window), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(shell.window, "button-press-event", G_CALLBACK(press_on_band), nullptr);
    g_signal_connect(shell.window, "motion-notify-event", G_CALLBACK(hover_on_band), nullptr);
    g_signal_connect(shell.window, "window-state-event", G_CALLBACK(follow_state), shell.view);
    // window-state-event comes only with a change, so a made-up event sets the first margin: 0
    // when the window starts maximised, otherwise 4.
    GdkEventWindowState initial{};
    initial.new_window_state = settings.maximised ? GDK_WINDOW_STATE_MAXIMIZED : GdkWindowState{};
    follow_state(nullptr, &initial, shell.view);
  }
  g_signal_connect(shell.window, "destroy", G_CALLBACK(forget_window), nullptr);
  if (settings.visible) gtk_widget_show_all(GTK_WIDGET(shell.window));
  if (settings.focus) gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  return shell;
}

void paint_without_gl_unless_a_gpu() {
  if (has_gpu()) return;
  // GDK would load the GL driver only to choose the window's visual, WebKit
  // only for its DMA-BUF renderer.
  g_setenv("GDK_GL", "disable", FALSE);
  // FALSE leaves a value already in the environment as it is, here and above.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

ShellWindow* find_window(std::string_view label) {
  for (auto& w : windows())
    if (w.label == label) return &w;
  return nullptr;
}

ShellWindow* window_of_view(WebKitWebView* view) {
  // While make_window is at work its record still has a null view, which a null argument would
  // otherwise match.
  if (view == nullptr) return nullptr;
  for (auto& w : windows())
    if (w.view == view) return &w;
  return nullptr;
}

void set_window_icon() {
  GList* images = nullptr;
  for (const auto& icon : window_icons()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    if (gdk_pixbuf_loader_write(loader, icon.data, icon.size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The pixbuf belongs to the loader, so the list takes its own reference before the loader is
      // released.
      if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader))
        images = g_list_append(images, g_object_ref(image));
    } else {
      // A loader has to be closed before its last reference goes, after a failed write too; the
      // remaining icons are still tried.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (images == nullptr) return;
  gtk_window_set_default_icon_list(images);
  // The default list serves windows without icons of their own, while the main window is given
  // them directly. GTK keeps its own references, so ours can then be freed.
  if (ShellWindow* main = find_window(kMainWindow)) gtk_window_set_icon_list(main->window, images);
  g_list_free_full(images, g_object_unref);
}

}  // namespace cv::shell
