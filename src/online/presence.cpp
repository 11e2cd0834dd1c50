#include "online/presence.hpp"

#include <chrono>
#include <utility>

#include "base/replaceable.hpp"
#include "base/runtime.hpp"
#include "base/settings.hpp"
#include "online/service_request.hpp"

namespace cv::online {
namespace {

constexpr std::chrono::seconds kPresencePause{120};

Replaceable<PresenceWait>& wait_slot() {
  static Replaceable<PresenceWait> slot{
      [](std::function<void()> wake) { run_after(kPresencePause, std::move(wake)); }};
  return slot;
}

// A copy, called outside the hold: a test's wait may run the wake at once.
void wait_then(std::function<void()> wake) { wait_slot().get()(std::move(wake)); }

void post_presence(const std::string& text) {
  (void)service_request({.method = "POST", .path = "/v1/presence", .body = ordered_json{{"version", text}}});
}

// One pass of the loop; the next is armed on the timer, so no thread waits.
void presence_pass(std::string text, std::function<bool()> games_running) {
  post_presence(text);
  wait_then([text = std::move(text), games_running = std::move(games_running)]() mutable {
    if (!games_running() || !load_settings().friends_presence) {
      presence_loop_running = false;
      return;
    }
    presence_pass(std::move(text), std::move(games_running));
  });
}

}  // namespace

std::atomic<bool> presence_loop_running{false};

void send_presence(std::string text) {
  spawn_task([text = std::move(text)] { post_presence(text); });
}

void presence_loop(std::string text, std::function<bool()> games_running) {
  spawn_task([text = std::move(text), games_running = std::move(games_running)]() mutable {
    presence_pass(std::move(text), std::move(games_running));
  });
}

void presence_request_task() {
  spawn_task([] { (void)service_request({.method = "DELETE", .path = "/v1/presence"}); });
}

PresenceWait set_presence_wait(PresenceWait wait) {
  return wait_slot().replace(std::move(wait));
}

}  // namespace cv::online
