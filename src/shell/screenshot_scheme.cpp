/*
 * Joins WebKit's request to serve_screenshot: cuts the URI down to its path, then reshapes the
 * ShotResponse into a SchemeAnswer for finish_request.
 */
#include "shell/screenshot_scheme.hpp"

#include <string_view>

#include "shell/scheme_answer.hpp"
#include "shots/shot_scheme.hpp"

namespace cv::shell {
namespace {

constexpr std::string_view kShotBase = "cvshot://localhost";

void on_shot_request(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  shots::ShotResponse shot;
  if (uri.starts_with(kShotBase) && uri.substr(kShotBase.size()).starts_with("/"))
    shot = shots::serve_screenshot(uri.substr(kShotBase.size()));
  SchemeAnswer answer{shot.status, "", std::move(shot.body), {}};
  for (auto& [name, value] : shot.headers) {
    // The type goes in its own field, since finish_request sets that on the response as well as in
    // the headers.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      answer.content_type = value;
    else
      answer.headers.emplace_back(std::move(name), std::move(value));
  }
  finish_request(request, answer);
}

}  // namespace

void register_screenshot_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "cvshot", on_shot_request, nullptr, nullptr);
}

}  // namespace cv::shell
