/*
 * Derives an instance's game folder, memory and JSON form from its record, where an empty dev or a
 * zero memory_mb selects the fallback.
 */
#include "mc/instance.hpp"

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"

namespace cv::mc {
Result<std::filesystem::path> game_dir(std::string_view id) {
  auto dir = instance_dir(id);
  if (!dir) return dir;
  auto record = read_json_file_as<Instance>(*dir / "instance.json");
  // An unreadable record falls through to "minecraft"; new_marked_instance relies on this, asking
  // before instance.json is saved.
  if (record && !record->dev.empty()) return std::filesystem::path(record->dev) / "run";
  return *dir / "minecraft";
}

Result<std::filesystem::path> game_dir(const Instance& instance) {
  auto dir = instance_dir(instance.id);
  if (!dir) return dir;
  if (!instance.dev.empty()) return std::filesystem::path(instance.dev) / "run";
  return *dir / "minecraft";
}

std::uint32_t memory_in_use(const Instance& instance, const Settings& settings) {
  // With a setting of 4096, a record's 0 gives 4096 and its 2048 stays 2048.
  return instance.memory_mb != 0 ? instance.memory_mb : settings.memory_mb;
}

ordered_json instance_to_json(const Instance& instance) { return record_to_json(instance); }

}  // namespace cv::mc
