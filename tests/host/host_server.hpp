#pragma once
// The loopback test host's server: the page and the command bridge over HTTP
// on 127.0.0.1, for browser tests and for trying commands with curl.
//   POST /ipc/<command>  JSON or byte body with x- headers -> the dispatch
//   GET  /events         server-sent events, every event the backend emits
//   GET  /...            the asset table, index.html with the HTTP bridge
// The bridge goes only into a browser's top-level document, and a call made
// by a browser page must carry the key that bridge holds, so frames inside
// the page are refused; curl and the tests' own clients need no key.
// Each connection has a thread of its own; a request blocks there until its
// command answers; calls enter the dispatch one at a time, as from the
// window's main thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/dispatch.hpp"
#include "base/result.hpp"

namespace cv::test {

using Dispatcher = std::function<bool(app::Call)>;

class TestHost {
 public:
  explicit TestHost(Dispatcher dispatcher = app::dispatch_command);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Binds 127.0.0.1:port (0: any free port), installs the event sink and
  // serves on a thread of its own. Answers the bound port.
  Result<std::uint16_t> start(std::uint16_t port);
  // Ends every event stream, stops serving and puts the previous sink back.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cv::test
