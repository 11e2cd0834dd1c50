#pragma once
// Keeps a web view on our own origin: navigation elsewhere and new windows
// are refused, and a followed https link opens in the browser instead
// (through the check of open_url). Main thread only.
#include <webkit2/webkit2.h>

namespace cv::shell {

void guard_navigation(WebKitWebView* view);

}  // namespace cv::shell
