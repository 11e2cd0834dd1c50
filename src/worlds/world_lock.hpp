#pragma once
// One job at a time on one world (an instance id and a world folder name):
// any number of backups of it side by side, or one restore, never both, so a
// restore never replaces the folder a backup is reading. An automatic backup
// also has the world to itself among automatic backups, from its due check to
// its record.
//
// No job waits here: a manual backup or a restore that cannot have its hold
// is refused at once, and so is an automatic backup that finds another
// automatic one holding the world. That one stands for both: it records the
// world as the later one would (see auto_backup_worlds), so the later one
// goes on without the world and without a thread parked for it. Takes the
// process-wide table's mutex for one lookup or change; no I/O.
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

// Failures: "That world is being restored right now. Try again once it's
// done." (any job while a restore runs), "That world is being backed up right
// now. Try again once it's done." (a restore while a backup runs, an
// automatic backup while another automatic one runs).
Result<WorldHold> hold_world(std::string_view instance, std::string_view world, WorldJob job);

}  // namespace cv::worlds
