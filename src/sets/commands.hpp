#pragma once
// The mod set commands. Each blocks its task on file work; save_set and
// delete_set hold "sets.json"'s lock for their change; apply_set asks
// is_running once, at its start, and only renames files in "mods".
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_records.hpp"

namespace cv::sets {

inline constexpr std::size_t kMostSets = 24;
inline constexpr std::size_t kLongestName = 32;  // characters, after trimming

struct SetSummary {
  std::string name;
  std::uint64_t mods = 0;     // names the set lists
  std::uint64_t missing = 0;  // of those, not among the mod files, on or off
  bool active = false;        // its present names are exactly the mods on now
};

// In byte order of the set names. Failures: instance_dir's, game_dir's.
Result<std::vector<SetSummary>> list_sets(std::string instance);

// The mods on now under the trimmed name, replacing a set of that name.
// Failures: instance_dir's, game_dir's, "Give the set a name (up to 32
// letters).", "That's a lot of sets: delete one first.", the file system's text.
Result<> save_set(std::string instance, std::string name);

// The set's mods on, every other mod off, by renames in "mods" that never
// replace a file; answers how many were renamed. The first rename that fails
// stops the walk, those done staying done.
// Failures: "This instance is already getting ready.", "Close Minecraft
// before switching mod sets.", instance_dir's,
// "That set isn't there any more.", game_dir's, "Couldn't switch {base}: {system text}".
Result<std::uint64_t> apply_set(std::string instance, std::string name);

// Failures: instance_dir's, the file system's text. The mods are not touched.
Result<> delete_set(std::string instance, std::string name);

}  // namespace cv::sets

CV_RECORD(cv::sets::SetSummary, name, mods, missing, active)
