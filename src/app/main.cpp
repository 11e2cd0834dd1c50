// The launcher's entry point: the data folder first (a second launcher on it
// stops here), then the "now playing" thread, then the window.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "app/data_folder.hpp"
#include "play/now_playing.hpp"
#include "shell/application.hpp"
#include "shell/config.hpp"
#include "update/pending.hpp"

namespace {

// Never joined, and a thread that cannot start is no reason not to start.
void start_now_playing() {
  try {
    std::thread([] {
      pthread_setname_np(pthread_self(), "now playing");
      cv::play::now_playing_bridge();
    }).detach();
  } catch (const std::system_error&) {
  }
}

[[noreturn]] void end_process(int code) {
  cv::update::discard_pending_update();
  // Workers may sit in a long download or a sign-in wait; the process ends
  // with the window, without waiting for them or running their destructors.
  std::fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void could_not_start(const std::string& reason) {
  std::fprintf(stderr, "the launcher could not start: %s\n", reason.c_str());
  end_process(101);
}

}  // namespace

int main() {
  // Lives for the whole process: the shell keeps pointers into it.
  static auto config = cv::shell::make_launcher_config();
  if (!config) could_not_start(config.error().message);
  if (auto taken = cv::app::take_data_folder(); !taken) {
    cv::shell::show_start_refusal(*config, taken.error().message);
    could_not_start(taken.error().message);
  }
  start_now_playing();
  auto code = cv::shell::run_application(*config);
  if (!code) could_not_start(code.error().message);
  end_process(*code);
}
