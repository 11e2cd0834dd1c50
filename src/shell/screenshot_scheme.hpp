#pragma once
// The "cvshot" scheme: each request is answered by serve_screenshot before the
// handler returns. Main thread.
#include <webkit2/webkit2.h>

namespace cv::shell {

void register_screenshot_scheme(WebKitWebContext* context);

}  // namespace cv::shell
