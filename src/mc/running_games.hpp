#pragma once
// The process-wide list of games the launcher started and that have not yet
// ended: the one answer to "is this instance's game running?". Every function
// takes the list's own mutex for one scan or change and nothing else; none
// blocks beyond that.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::mc {

struct RunningGame {
  std::string id;  // the instance id; compared byte for byte
  std::uint32_t pid = 0;
};

// Appends, in start order (the session start, once the process runs).
void add_running_game(RunningGame game);
// Removes every entry of id (the exit watcher).
void remove_running_game(std::string_view id);

bool is_running(std::string_view id);
bool any_running();

// The ids in start order.
std::vector<std::string> running_ids();
// The pid of the first entry of id.
std::optional<std::uint32_t> running_pid(std::string_view id);

}  // namespace cv::mc
