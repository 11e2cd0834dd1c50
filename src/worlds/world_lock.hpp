#pragma once
// One job at a time on one world (an instance id and a world folder name):
// any number of backups of it side by side, or one restore, never both, so a
// restore never replaces the folder a backup is reading. An automatic backup
// also has the world to itself among automatic backups, from its due check to
// its record, so a second one finds the world backed up and makes no copy.
//
// A manual backup or a restore that cannot have its hold is refused at once.
// An automatic backup waits for the automatic one before it (both run on the
// blocking pool), which cannot deadlock: that one took its hold on a thread
// it already runs on and, until it leaves it, waits for nothing (no task, no
// download, no second world: each automatic backup holds one world at a time).
// Takes the process-wide table's mutex for one lookup or change, released
// while waiting; no I/O.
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
// world. Failures: "That world is being restored right now. Try again once
// it's done." (any job while a restore runs), "That world is being backed up
// right now. Try again once it's done." (a restore while a backup runs).
Result<WorldHold> hold_world(std::string_view instance, std::string_view world, WorldJob job);

}  // namespace cv::worlds
