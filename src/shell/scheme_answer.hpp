#pragma once
// One complete answer to a request of one of our URI schemes, and the way to
// finish a request from any thread: the answer is carried to the main loop,
// where WebKit wants it.
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/bridge_calls.hpp"

namespace cv::shell {

struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Main thread: finishes the request now.
void finish_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer);

// Any thread: takes over one reference to the request and finishes it on the
// main loop. When the main loop has ended the answer is simply never sent.
void finish_request_later(WebKitURISchemeRequest* request, SchemeAnswer answer);

// Any thread: drops one reference to the request on the main loop, so WebKit's
// object is never finalised on a worker.
void release_request_later(WebKitURISchemeRequest* request);

}  // namespace cv::shell
