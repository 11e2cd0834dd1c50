/*
 * Decides, from strings and flags alone, what the page may call, load, send and show.
 * command_name_from_uri yields the name that route_call passes on, maps to a granted window
 * operation or refuses. asset_path_from_uri and decide_navigation both rest on is_app_uri, so
 * serving and navigation agree on what the origin is.
 */
#include "shell/bridge_rules.hpp"

#include <array>
#include <cctype>
#include <utility>

#include "base/text.hpp"
#include "shell/config.hpp"

namespace cv::shell {
namespace {

struct Grant {
  std::string_view name;
  Builtin operation;
};

// The window operations the page's own title bar needs, and the two queries;
// anything else of the shell (hiding, resizing, the updater) stays refused.
constexpr std::array kGrants{
    Grant{"shell:app|version", Builtin::AppVersion},
    Grant{"shell:window|is_minimized", Builtin::IsMinimised},
    Grant{"shell:window|minimize", Builtin::Minimise},
    Grant{"shell:window|toggle_maximize", Builtin::ToggleMaximise},
    Grant{"shell:window|close", Builtin::Close},
    Grant{"shell:window|start_dragging", Builtin::StartDragging},
    Grant{"shell:window|drag_toggle_maximize", Builtin::DragToggleMaximise},
};

std::string_view without_query(std::string_view text) {
  auto stop = text.find_first_of("?#");
  return stop == std::string_view::npos ? text : text.substr(0, stop);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<Route> route_call(std::string_view name, const CallSource& source) {
  // A name without the prefix leaves before the caller is checked; the default Route has builtin
  // false, and its operation means nothing then.
  if (!name.starts_with(kBuiltinPrefix)) return Route{};
  if (source.window_label != kMainWindow || !source.local_page) return std::nullopt;
  for (const auto& grant : kGrants)
    if (grant.name == name) return Route{.builtin = true, .operation = grant.operation};
  // A prefixed name outside the table, such as "shell:window|hide", ends here with the same empty
  // result as a wrong window or page.
  return std::nullopt;
}

std::string acl_refusal_text(std::string_view name) {
  return "Command " + excerpt(name) + " not allowed by ACL";
}

std::optional<std::string> command_name_from_uri(std::string_view uri) {
  if (!uri.starts_with(kIpcBase)) return std::nullopt;
  // The query is cut before decoding, so an encoded "%3F" stays part of the name instead of ending
  // it.
  return percent_decode(without_query(uri.substr(kIpcBase.size())));
}

std::optional<std::string> asset_path_from_uri(std::string_view uri, std::string_view start_page) {
  if (!is_app_uri(uri)) return std::nullopt;
  std::string_view path = without_query(uri.substr(kAppOrigin.size()));
  if (path.empty() || path == "/") return "/" + std::string(start_page);
  return percent_decode(path);
}

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_app_origin(std::string_view origin) { return origin == kAppOrigin; }

Navigation decide_navigation(std::string_view uri, bool followed_link) {
  if (is_app_uri(uri)) return Navigation::Load;
  if (followed_link && lower(uri.substr(0, 8)) == "https://") return Navigation::OpenOutside;
  return Navigation::Refuse;
}

std::optional<std::string> admitted_request_headers(std::string_view requested) {
  std::size_t at = 0;
  while (at <= requested.size()) {
    auto stop = requested.find(',', at);
    if (stop == std::string_view::npos) stop = requested.size();
    // Empty names between commas are skipped, and a bare "x-" is not enough. "Content-Type,
    // x-cv-frame" passes; one other name, such as "Authorization", refuses the whole list.
    auto name = lower(trim(requested.substr(at, stop - at)));
    if (!name.empty() && name != "content-type" && !(name.starts_with("x-") && name.size() > 2))
      return std::nullopt;
    at = stop + 1;
  }
  return std::string(trim(requested));
}

std::vector<std::size_t> kept_menu_items(bool in_text_field, const std::vector<MenuItem>& items) {
  std::vector<std::size_t> kept;
  if (!in_text_field) return kept;
  // The separator waiting for the next editing item; none is past the items.
  const std::size_t none = items.size();
  std::size_t separator = none;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A separator is only remembered, the first one after a kept item, until an Edit brings it in.
    // Edit, Separator, Other, Separator, Edit, Separator keeps 0, 1 and 4; the last has no Edit
    // after it.
    if (items[i] == MenuItem::Separator && !kept.empty() && separator == none) separator = i;
    if (items[i] != MenuItem::Edit) continue;
    if (separator != none) kept.push_back(separator);
    separator = none;
    kept.push_back(i);
  }
  return kept;
}

}  // namespace cv::shell
