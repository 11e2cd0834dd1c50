#pragma once
// Serves the page's files on "cv://localhost/..." from the asset table, every
// answer under the content-security policy with the two script hashes.
// Requests arrive and are answered on the main thread.
#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace cv::shell {

inline constexpr const char* kAppScheme = "cv";

// Registers the "cv" scheme on the context. The configuration must outlive it.
void register_app_scheme(WebKitWebContext* context, const LauncherConfig& config);

}  // namespace cv::shell
