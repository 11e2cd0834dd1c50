#pragma once
// The instance record ("instance.json") and where an instance lives on disk.
// Blocking file reads; no locks.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json_records.hpp"
#include "base/settings.hpp"

namespace cv::mc {

struct Instance {
  std::string id;
  std::string name;
  std::string version;
  std::string loader;
  std::string loader_version;
  std::string profile;
  std::uint64_t created = 0;
  std::uint64_t last_played = 0;
  std::uint64_t play_seconds = 0;
  std::string dev;
  std::string preset;
  std::uint32_t memory_mb = 0;
  std::string origin;
};

// The instance's "minecraft" folder, or its development project's "run" folder.
Result<std::filesystem::path> game_dir(std::string_view id);
// The same for a record already read, without reading it again.
Result<std::filesystem::path> game_dir(const Instance& instance);

// The MiB the instance runs with: its own memory_mb, or the setting's when
// that is 0. Not clamped: the heap arguments clamp it.
std::uint32_t memory_in_use(const Instance& instance, const Settings& settings);

// All thirteen keys, always, in field order.
ordered_json instance_to_json(const Instance& instance);

}  // namespace cv::mc

CV_RECORD(cv::mc::Instance, id, name, version, loader, loader_version, profile, created, last_played,
          play_seconds, dev, preset, memory_mb, origin)
