#pragma once
// One job at a time on one world (an instance id and a world folder name):
// any number of backups of it side by side, or one restore, never both, so a
// restore never replaces the folder a backup is reading. An automatic backup
// also has the world to itself among automatic backups, from its due check to
// its record, so a second one finds the world backed up and makes no copy.
//
// A manual backup or a restore that cannot have its hold is refused at once.
// An automatic backup waits for the automatic one before it, on its
// command's own task thread (never the blocking pool, whose few threads the
// zips need), which cannot deadlock: that one waits, until it leaves its
// hold, only for its zip on the blocking pool (no hold, no download, no
// second world: each automatic backup holds one world at a time). The wait
// ends early, unheld, once the runtime stops. Takes the process-wide table's
// mutex for one lookup or change, released while waiting; no I/O.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::worlds {

enum class WorldJob { backup, automatic_backup, restore };

inline constexpr std::string_view kBeingRestored =
    "That world is being restored right now. Try again once it's done.";
inline constexpr std::string_view kBeingBackedUp =
    "That world is being backed up right now. Try again once it's done.";

// Held by the job for its whole length; leaving it lets the next one in.
class WorldHold {
 public:
  WorldHold(WorldHold&& other) noexcept;
  WorldHold(const WorldHold&) = delete;
  WorldHold& operator=(const WorldHold&) = delete;
  WorldHold& operator=(WorldHold&&) = delete;
  ~WorldHold();

 private:
  friend Result<WorldHold> hold_world(std::string_view, std::string_view, WorldJob);
  WorldHold(std::string key, WorldJob job) : key_(std::move(key)), job_(job) {}

  std::string key_;  // empty once moved from
  WorldJob job_;
};

// An automatic backup first waits until no other automatic backup holds the
// world, or the runtime stops ("That world is being backed up right now. Try
// again once it's done."). Failures: "That world is being restored right now. Try again once
// it's done." (any job while a restore runs), "That world is being backed up
// right now. Try again once it's done." (a restore while a backup runs).
Result<WorldHold> hold_world(std::string_view instance, std::string_view world, WorldJob job);

// How many automatic backups wait for the world's hold now (for tests that
// hold it).
std::size_t automatic_backups_waiting(std::string_view instance, std::string_view world);

}  // namespace cv::worlds
