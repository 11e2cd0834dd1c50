/*
 * Keeps one process-wide map from id to console lines and reports changes to it as "game-log"
 * events. Appending masks secrets first, then copies the lines into the store under its mutex, and
 * emits the same masked lines once the lock is released. Resetting follows the same order: change
 * under the lock, then emit.
 */
#include "console/game_log.hpp"

#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "base/replaceable.hpp"
#include "console/redaction.hpp"
#include "base/events.hpp"

namespace cv::console {
namespace {

Replaceable<WallClock>& clock() {
  static Replaceable<WallClock> slot;
  return slot;
}

struct GameLogs {
  std::mutex mutex;
  // The transparent std::less<> lets a string_view be looked up without building a string first.
  std::map<std::string, std::deque<std::string>, std::less<>> by_id;
};

GameLogs& game_logs() {
  static GameLogs held;
  return held;
}

// The entry of id, created empty on first use. Call with the store's mutex held.
std::deque<std::string>& entry(GameLogs& logs, std::string_view id) {
  auto it = logs.by_id.find(id);
  if (it == logs.by_id.end())
    it = logs.by_id.emplace(std::string(id), std::deque<std::string>{}).first;
  return it->second;
}

}  // namespace

WallClock set_console_clock(WallClock next) { return clock().replace(std::move(next)); }

std::string clock_text(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string console_time() {
  WallClock now = clock().get();
  // An empty replacement means the system clock, so the console has a time before any clock is
  // installed.
  return clock_text(now ? now() : std::chrono::system_clock::now());
}

// All lines go in before trimming: 4990 kept plus 20 new makes 5010, and the 10 oldest go.
void keep_log_lines(const std::vector<std::string>& lines, std::deque<std::string>& queue) {
  queue.insert(queue.end(), lines.begin(), lines.end());
  while (queue.size() > kKeptLines) queue.pop_front();
}

void append_game_log(std::string_view id, std::vector<std::string> lines) {
  if (lines.empty()) return;
  // Masking before the store's lock keeps the secrets' mutex and this one from being held
  // together.
  for (auto& line : lines) line = redact_secrets(line);
  {
    auto& logs = game_logs();
    std::lock_guard lock(logs.mutex);
    // The store copies the lines, which leaves them intact to be moved into the event below.
    keep_log_lines(lines, entry(logs, id));
  }
  emit("game-log", ordered_json{{"id", id}, {"lines", std::move(lines)}});
}

void add_launcher_line(std::string_view id, std::string_view text) {
  append_game_log(id, {"[" + console_time() + "] [Launcher] " + std::string(text)});
}

void reset_game_log(std::string_view id) {
  {
    auto& logs = game_logs();
    std::lock_guard lock(logs.mutex);
    entry(logs, id).clear();
  }
  emit("game-log", ordered_json{{"id", id}, {"lines", ordered_json::array()}, {"reset", true}});
}

std::vector<std::string> game_log_lines(std::string_view id) {
  auto& logs = game_logs();
  std::lock_guard lock(logs.mutex);
  const auto& kept = entry(logs, id);
  return std::vector<std::string>(kept.begin(), kept.end());
}

}  // namespace cv::console
