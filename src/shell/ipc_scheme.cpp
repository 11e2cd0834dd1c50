/*
 * Answers the page's commands sent over the "ipc" scheme. on_ipc_request filters in a fixed order:
 * a readable name and a known caller, then preflight and method, then the frame key and the route.
 * What passes either runs a window operation in place and is answered at once, or goes through
 * dispatch, where a shared PendingCall holds the request until a reply comes from whatever thread.
 * The frame key ties both ends together: window_bridge_script puts it in the page and the handler
 * asks for it back.
 */
#include "shell/ipc_scheme.hpp"

#include <atomic>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "app/dispatch.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/main_window.hpp"
#include "shell/page_script.hpp"
#include "shell/probe.hpp"
#include "shell/scheme_answer.hpp"

namespace cv::shell {
namespace {

// The page and the ipc scheme are different origins, so fetch would hide the answer from the page
// if this header did not name the page's origin.
SchemeAnswer with_cors(SchemeAnswer answer) {
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return answer;
}

SchemeAnswer json_answer(int status, std::string body) {
  return with_cors(SchemeAnswer{status, "application/json", std::move(body), {}});
}

// Json bodies go out as they are, so they must already be valid JSON; an Error leaves the switch
// and becomes a 400 with its text quoted as a JSON string.
SchemeAnswer answer_of(app::Reply reply) {
  switch (reply.kind) {
    case app::Reply::Kind::Json: return json_answer(200, std::move(reply.body));
    case app::Reply::Kind::Bytes:
      return with_cors(SchemeAnswer{200, "application/octet-stream", std::move(reply.body), {}});
    case app::Reply::Kind::Error: break;
  }
  return json_answer(400, json_string(reply.body));
}

// Holds the request until it is answered. Should the last copy of the
// responder go without an answer, the page still hears back instead of
// waiting forever.
struct PendingCall {
  WebKitURISchemeRequest* request;
  // Set by whichever comes first, an answer or the destructor; the exchange lets exactly one of
  // them finish the request, even when replies race on different threads.
  std::atomic<bool> answered{false};

  explicit PendingCall(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  // Both branches hand on the object's own reference, to be finished or merely released later,
  // since the last copy of the responder may go on a worker thread.
  ~PendingCall() {
    if (!answered.exchange(true))
      finish_request_later(request, json_answer(500, json_string("The launcher dropped this call.")));
    else
      release_request_later(request);
  }

  void answer(SchemeAnswer reply) {
    if (answered.exchange(true)) return;
    // Finishing uses up a reference, so it gets an extra one; the destructor still gives up the
    // object's own.
    finish_request_later(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(reply));
  }
};

// Who is calling: our window's web view, showing our own page, and a request
// whose Origin says so. Anything else never reaches the dispatch.
ShellWindow* trusted_caller(WebKitURISchemeRequest* request) {
  ShellWindow* shell = window_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (shell == nullptr) return nullptr;
  const char* page = webkit_web_view_get_uri(shell->view);
  if (page == nullptr || !is_app_uri(page)) return nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin == nullptr || !is_app_origin(origin)) return nullptr;
  return shell;
}

// Repeated headers stay separate entries, since libsoup calls back once for each value.
std::vector<app::CallHeader> headers_of(WebKitURISchemeRequest* request) {
  std::vector<app::CallHeader> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::vector<app::CallHeader>*>(data)->push_back(app::CallHeader{name, value});
      },
      &out);
  return out;
}

// A request without a body gives an empty string. One read may return less than a full chunk,
// hence the loop; the stream is ours to release.
std::string body_of(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char chunk[65536];
  for (;;) {
    gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    body.append(chunk, static_cast<std::size_t>(got));
  }
  g_object_unref(stream);
  return body;
}

std::string content_type_of(const std::vector<app::CallHeader>& headers) {
  for (const auto& h : headers)
    if (g_ascii_strcasecmp(h.name.c_str(), "Content-Type") == 0) return h.value;
  return {};
}

// Made on first use and then kept, so the page's script and the check in on_ipc_request share one
// value whichever runs first.
const std::string& frame_key() {
  static const std::string key = make_frame_key();
  return key;
}

// The browser sends this before a cross-origin call with custom headers, listing their names only.
// After the 403 it does not send the real call.
SchemeAnswer preflight(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* asked = headers ? soup_message_headers_get_one(headers, "Access-Control-Request-Headers")
                              : nullptr;
  auto admitted = admitted_request_headers(asked ? asked : "");
  if (!admitted) return SchemeAnswer{403, "application/json", json_string("Header not allowed."), {}};
  auto answer = with_cors(SchemeAnswer{204, "", "", {}});
  answer.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  if (!admitted->empty()) answer.headers.emplace_back("Access-Control-Allow-Headers", *admitted);
  // Lets the browser reuse this answer for 600 seconds, ten minutes, instead of asking again
  // before the next command.
  answer.headers.emplace_back("Access-Control-Max-Age", "600");
  return answer;
}

bool is_maximised(GtkWindow* window) { return gtk_window_is_maximized(window); }

bool is_minimised(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// The page's call comes after the press that began the drag, so the remembered press supplies the
// button, screen position and time the window manager works from. Without one, the pointer's
// present position and the primary button stand in.
void start_move(ShellWindow& shell) {
  const PointerPress& press = shell.last_press;
  if (press.known) {
    gtk_window_begin_move_drag(shell.window, press.button, static_cast<int>(press.root_x),
                               static_cast<int>(press.root_y), press.time);
    return;
  }
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(shell.window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// Runs a granted built-in on the main thread and gives its JSON answer.
std::string run_builtin(Builtin operation, ShellWindow& shell, const LauncherConfig& config) {
  switch (operation) {
    case Builtin::AppVersion: return json_string(config.version_text);
    case Builtin::IsMinimised: return is_minimised(shell.window) ? "true" : "false";
    case Builtin::Minimise: gtk_window_iconify(shell.window); break;
    case Builtin::ToggleMaximise:
    case Builtin::DragToggleMaximise:
      if (is_maximised(shell.window))
        gtk_window_unmaximize(shell.window);
      else
        gtk_window_maximize(shell.window);
      break;
    case Builtin::Close: {
      // Answer first: closing takes the page, and the request, with it.
      GtkWindow* window = shell.window;
      // Queued for a later turn of the loop, after on_ipc_request has sent the answer; the added
      // reference keeps the window object alive until the callback has run.
      g_idle_add_full(G_PRIORITY_DEFAULT,
                      [](gpointer data) -> gboolean {
                        gtk_window_close(GTK_WINDOW(data));
                        return G_SOURCE_REMOVE;
                      },
                      g_object_ref(window), g_object_unref);
      break;
    }
    case Builtin::StartDragging: start_move(shell); break;
  }
  return "null";
}

void dispatch(WebKitURISchemeRequest* request, std::string name, std::vector<app::CallHeader> headers) {
  auto pending = std::make_shared<PendingCall>(request);
  auto payload = call_payload(content_type_of(headers), body_of(request));
  if (!payload) {
    pending->answer(json_answer(400, json_string(payload.error().message)));
    return;
  }
  app::Call call;
  // Copied, not moved: the text for an unknown command still needs the name once the call has
  // gone.
  call.name = name;
  call.payload = std::move(*payload);
  call.headers = std::move(headers);
  call.responder = [pending](app::Reply reply) { pending->answer(answer_of(std::move(reply))); };
  bool handled = false;
  try {
    handled = app::dispatch_command(std::move(call));
  } catch (const std::exception& e) {
    // If the command replied before it threw, that first reply stands and this one is dropped.
    pending->answer(json_answer(500, json_string(e.what())));
    return;
  }
  // The local share in pending keeps the destructor's 500 from going out when an unhandled call is
  // destroyed, so the page gets this 404 instead.
  if (!handled) pending->answer(json_answer(404, json_string(app::unknown_command_text(name))));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  mark_first_command();
  const auto& config = *static_cast<const LauncherConfig*>(data);
  auto name = command_name_from_uri(webkit_uri_scheme_request_get_uri(request));
  ShellWindow* shell = trusted_caller(request);
  if (!name || shell == nullptr) {
    finish_request(request, SchemeAnswer{403, "application/json",
                                         json_string(acl_refusal_text(name.value_or(""))), {}});
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Preflights are answered before the key check because they carry header names without values,
  // and so cannot show the key.
  if (method != nullptr && g_strcmp0(method, "OPTIONS") == 0) {
    finish_request(request, preflight(request));
    return;
  }
  if (method == nullptr || g_strcmp0(method, "POST") != 0) {
    finish_request(request, json_answer(405, json_string("Commands are sent with POST.")));
    return;
  }
  // Frames inside the page share its origin but never its bridge, so only
  // the main frame's calls carry the key.
  auto headers = headers_of(request);
  const char* page = webkit_web_view_get_uri(shell->view);
  auto route = route_call(*name, CallSource{shell->label, page != nullptr && is_app_uri(page)});
  if (!take_frame_key(headers, frame_key()) || !route) {
    finish_request(request, json_answer(403, json_string(acl_refusal_text(*name))));
    return;
  }
  if (route->builtin) {
    finish_request(request, json_answer(200, run_builtin(route->operation, *shell, config)));
    return;
  }
  dispatch(request, std::move(*name), std::move(headers));
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* context, const LauncherConfig& config) {
  // The cast only fits the untyped callback pointer: on_ipc_request reads it as const, and with no
  // destroy function given the context never frees it.
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request,
                                         const_cast<LauncherConfig*>(&config), nullptr);
}

std::string window_bridge_script() {
  return bridge_script(BridgeTransport{.calls = std::string(kIpcBase), .frame_key = frame_key(),
                                       .events = std::nullopt, .shell = true, .version = "",
                                       .shots = "cvshot://localhost"});
}

}  // namespace cv::shell
