/*
 * Keeps one vector behind one mutex; readers get copies, so no reference into the list outlives
 * the lock, and an answer may be outdated as soon as it is returned.
 */
#include "mc/running_games.hpp"

#include <algorithm>
#include <mutex>

namespace cv::mc {
namespace {

std::mutex list_lock;
// Hands out the bare vector, so callers must hold list_lock for as long as they use the reference.
std::vector<RunningGame>& list() {
  static std::vector<RunningGame> games;
  return games;
}

}  // namespace

void add_running_game(RunningGame game) {
  std::lock_guard lock(list_lock);
  list().push_back(std::move(game));
}

void remove_running_game(std::string_view id) {
  std::lock_guard lock(list_lock);
  // Adding does not look for duplicates, so an id may have several entries; all of them go at
  // once.
  std::erase_if(list(), [&](const RunningGame& game) { return game.id == id; });
}

bool is_running(std::string_view id) {
  std::lock_guard lock(list_lock);
  return std::any_of(list().begin(), list().end(),
                     [&](const RunningGame& game) { return game.id == id; });
}

bool any_running() {
  std::lock_guard lock(list_lock);
  return !list().empty();
}

std::vector<std::string> running_ids() {
  std::lock_guard lock(list_lock);
  std::vector<std::string> ids;
  ids.reserve(list().size());
  for (const auto& game : list()) ids.push_back(game.id);
  return ids;
}

std::optional<std::uint32_t> running_pid(std::string_view id) {
  std::lock_guard lock(list_lock);
  for (const auto& game : list())
    if (game.id == id) return game.pid;
  return std::nullopt;
}

}  // namespace cv::mc
