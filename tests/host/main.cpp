// corvane-test-host: the real dispatch and the page on 127.0.0.1, without a
// window. Prints "listening on 127.0.0.1:PORT" as its first line and serves
// until SIGINT or SIGTERM. Data folders come from XDG_DATA_HOME,
// XDG_CONFIG_HOME and HOME, as for the launcher; one that another launcher
// or host is using is refused (exit 1, the sentence on stderr). Stops in the
// launcher's order: the runtime's work first, then the server.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host_options.hpp"
#include "host_server.hpp"
#include "app/data_folder.hpp"
#include "base/runtime.hpp"

int main(int argc, char** argv) {
  auto options = cv::test::parse_host_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "corvane-test-host: " << options.error().message << "\n"
              << "usage: corvane-test-host [--port N] [--route HOST=127.0.0.1:PORT]... "
                 "[--ca-file PEM] [--client-id ID] [--curseforge-key KEY]\n";
    return 2;
  }
  cv::test::apply_routes(*options);
  if (auto taken = cv::app::take_data_folder(); !taken) {
    std::cerr << "corvane-test-host: " << taken.error().message << "\n";
    return 1;
  }

  // Blocked before any thread starts, so only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  cv::test::TestHost host;
  auto port = host.start(options->port);
  if (!port) {
    std::cerr << "corvane-test-host: " << port.error().message << "\n";
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << *port << std::endl;
  int signal = 0;
  sigwait(&stop_signals, &signal);
  // The launcher's order: the runtime stops and its work is awaited first, so
  // a request still in the server ends with its command's answer; then the
  // server; statics go only once nothing runs.
  bool ended = cv::stop_runtime(std::chrono::seconds(30));
  host.stop();
  if (!ended) {
    std::cerr << "corvane-test-host: work was still running 30 s after the stop\n";
    std::_Exit(1);
  }
  return 0;
}
