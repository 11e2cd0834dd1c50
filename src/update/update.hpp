#pragma once
// The self-update commands: update_check finds and downloads a newer
// launcher (sending "update" events) and keeps it waiting in memory;
// update_install starts it and ends the process. update_check blocks on the
// network (run it on the task pool); both take the waiting slot's lock and
// the test hooks' lock for a copy only, never across I/O.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::update {

// --- tests only ---

// Replaces the build's manifest address and public key (none: the build's).
struct UpdateSource {
  std::string manifest_address;
  std::string public_key;
};
void set_update_source_for_tests(std::optional<UpdateSource> source);

// Replaces the running executable's path (none: /proc/self/exe).
void set_executable_for_tests(std::optional<std::filesystem::path> path);

}  // namespace cv::update
