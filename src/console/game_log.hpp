#pragma once
// The kept console lines of every instance (at most 5000 each, oldest first)
// and the "game-log" events that carry them to the page. The store has its
// own mutex, held only while lines are added, emptied or copied, never while
// an event is sent. Nothing here blocks beyond that lock.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::console {

inline constexpr std::size_t kKeptLines = 5000;

// The wall clock the console stamps its lines with; replaceable for tests.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
// Installs clock (an empty one restores the system clock); returns the previous one.
WallClock set_console_clock(WallClock clock);

// "HH:MM:SS" of t in the local time zone.
std::string clock_text(std::chrono::system_clock::time_point t);
// clock_text of the console clock's now.
std::string console_time();

// Appends copies of lines, then drops the oldest while more than 5000 remain.
void keep_log_lines(const std::vector<std::string>& lines, std::deque<std::string>& queue);

// Keeps the lines (secrets masked) and sends "game-log" {id, lines}; an empty
// list does nothing.
void append_game_log(std::string_view id, std::vector<std::string> lines);

// One line "[HH:MM:SS] [Launcher] {text}" through append_game_log.
void add_launcher_line(std::string_view id, std::string_view text);

// Empties the instance's kept lines and sends "game-log" {id, lines: [], reset: true}.
void reset_game_log(std::string_view id);

// The instance's kept lines, oldest first (empty for one that never ran).
std::vector<std::string> game_log_lines(std::string_view id);

}  // namespace cv::console
