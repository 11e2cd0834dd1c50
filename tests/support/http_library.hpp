#pragma once

// The HTTP library builds its parsing tables (the request methods it knows,
// its regexes) the first time one of its threads needs them, and its other
// threads then see them through an atomic read inside the library, which
// ThreadSanitizer cannot see. One request served and answered here, before
// any other server or client of the library starts, builds them on a path it
// does see: every later thread starts after this one returned.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace cv::test {

// Serves a bound server on a thread of its own, handed back once the accept
// loop runs: a stop() before that finds nothing to stop, and the thread would
// then serve for good.
inline std::thread serve_on_thread(httplib::Server& server) {
  std::thread serving([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return serving;
}

inline void prime_http_library() {
  static const bool primed = [] {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("primed", "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    std::thread serving = serve_on_thread(server);
    {
      httplib::Client client("http://127.0.0.1:" + std::to_string(port));
      client.Get("/", {{"Range", "bytes=0-1"}});
    }
    server.stop();
    serving.join();
    return true;
  }();
  (void)primed;
}

}  // namespace cv::test
