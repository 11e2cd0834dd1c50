// The launcher's entry point: a second start in the session hands over to
// the first and ends; then the data folder (a second launcher on it stops
// here, once a first still starting has had its while to answer), the "now
// playing" thread and the window; once the window's loop has ended, the
// runtime's defined end.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "app/data_folder.hpp"
#include "base/runtime.hpp"
#include "play/now_playing.hpp"
#include "shell/application.hpp"
#include "shell/config.hpp"
#include "shell/single_instance.hpp"
#include "update/pending.hpp"

namespace {

// How long the end waits for the work still running once it has been told to
// stop: a transfer stops within a second, a game's watch at once.
constexpr auto kStopBound = std::chrono::seconds(10);

// Joined at the end, and a thread that cannot start is no reason not to start.
void start_now_playing() {
  try {
    cv::start_thread([] {
      pthread_setname_np(pthread_self(), "now playing");
      cv::play::now_playing_bridge();
    });
  } catch (const std::system_error&) {
  }
}

// The pools take no more work, what runs is stopped and awaited, every thread
// the runtime started is joined, and only then do static objects go. Work
// that outlasts the bound (a read the system holds) ends with the process,
// without destructors, so no static goes from under it.
[[noreturn]] void end_process(int code) {
  cv::update::discard_pending_update();
  bool ended = cv::stop_runtime(kStopBound);
  // An update download that finished while the runtime stopped is not kept.
  cv::update::discard_pending_update();
  std::fflush(nullptr);
  if (ended) std::exit(code);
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
  // Before the data folder: a second start must not sweep under the first.
  using cv::shell::HandOver;
  auto asked = cv::shell::hand_over_to_running_launcher(*config);
  if (asked == HandOver::handed) end_process(0);
  auto taken = cv::app::take_data_folder();
  if (!taken && asked == HandOver::unanswered) {
    if (cv::shell::handed_to_starting_launcher(*config)) end_process(0);
    taken = cv::app::take_data_folder();  // the holder may have ended meanwhile
  }
  if (!taken) {
    cv::shell::show_start_refusal(*config, taken.error().message);
    could_not_start(taken.error().message);
  }
  start_now_playing();
  auto code = cv::shell::run_application(*config);
  if (!code) could_not_start(code.error().message);
  end_process(*code);
}
