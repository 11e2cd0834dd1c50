#pragma once
// What the page's bridge admits: which caller may call at all, which of the
// shell's built-in operations the window "main" is granted, where the web view
// may navigate, what its right-click menu keeps, and how addresses map to
// commands and served files.
// Pure functions of their arguments; no GTK, no locks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::shell {

inline constexpr std::string_view kAppOrigin = "cv://localhost";
inline constexpr std::string_view kIpcBase = "ipc://localhost/";
// Built-in operations travel over the command channel under this prefix.
inline constexpr std::string_view kBuiltinPrefix = "shell:";

enum class Builtin {
  AppVersion,
  IsMinimised,
  Minimise,
  ToggleMaximise,
  Close,
  StartDragging,
  DragToggleMaximise,  // the double click on the drag region
};

// Who is calling: the label of the calling window and whether the page was
// served from the interface files.
struct CallSource {
  std::string_view window_label;
  bool local_page = false;
};

struct Route {
  bool builtin = false;  // false: an own command, handed to the dispatch unchecked
  Builtin operation = Builtin::AppVersion;
};

// Own commands pass; a built-in passes only when granted for the window "main"
// on a local page. Refusal: acl_refusal_text(name).
std::optional<Route> route_call(std::string_view name, const CallSource& source);
std::string acl_refusal_text(std::string_view name);  // "Command {} not allowed by ACL"

// "ipc://localhost/<name>" -> the percent-decoded name; none for any other address.
std::optional<std::string> command_name_from_uri(std::string_view uri);

// "cv://localhost/<path>" -> "/<path>" percent-decoded, without query or
// fragment; "/" is the start page. None for any other address.
std::optional<std::string> asset_path_from_uri(std::string_view uri, std::string_view start_page);

bool is_app_uri(std::string_view uri);        // on the origin cv://localhost
bool is_app_origin(std::string_view origin);  // exactly "cv://localhost"

enum class Navigation { Load, OpenOutside, Refuse };
// The web view loads only its own origin; a link the player follows to an
// https address goes to the browser instead; everything else is refused.
Navigation decide_navigation(std::string_view uri, bool followed_link);

// An item of the web view's own right-click menu, as far as the rule tells
// them apart: editing a text field (cut, copy, paste, delete, select all, the
// input methods, ...), a separator, or anything else (back, reload, open the
// image in a new window, ...).
enum class MenuItem { Edit, Separator, Other };
// The indices of the items that stay, in order. In a text field its editing
// items stay, with a separator only between two of them; anywhere else
// nothing stays, and then no menu shows.
std::vector<std::size_t> kept_menu_items(bool in_text_field, const std::vector<MenuItem>& items);

// A CORS preflight's Access-Control-Request-Headers, admitted when every name
// is Content-Type or an x- header; the names as they came, else none.
std::optional<std::string> admitted_request_headers(std::string_view requested);

}  // namespace cv::shell
