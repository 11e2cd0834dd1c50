#include "shell/app_scheme.hpp"

#include "shell/assets.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/scheme_answer.hpp"

namespace cv::shell {
namespace {

struct AppPages {
  const LauncherConfig* config;
  std::string policy;
};

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const AppPages*>(data);
  auto path = asset_path_from_uri(webkit_uri_scheme_request_get_uri(request),
                                  pages.config->window.start_page);
  auto asset = path ? find_asset(*path) : std::nullopt;
  if (!asset) {
    finish_request(request, SchemeAnswer{404, "text/plain", "Not found", {}});
    return;
  }
  SchemeAnswer answer{200, asset->content_type, std::move(asset->bytes), {}};
  answer.headers.emplace_back("Content-Security-Policy", pages.policy);
  finish_request(request, answer);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const LauncherConfig& config) {
  // Lives as long as the process. Not on the heap: at exit nothing of ours
  // holds it, and the leak check would report it lost.
  static AppPages pages{&config, policy_with_script_hashes(config.content_security_policy,
                                                           built_script_hashes())};
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, &pages, nullptr);
}

}  // namespace cv::shell
