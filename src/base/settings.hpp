#pragma once
// The player's launcher-wide choices, kept in "settings.json". Read afresh by
// every user; blocking file I/O; no lock (a save renames a complete file).
#include <cstdint>
#include <string>

#include "base/json_records.hpp"

namespace cv::inline base {

struct Settings {
  std::uint32_t memory_mb = 4096;
  bool tuned_gc = true;
  bool minimize_on_launch = true;
  std::string java_path;
  std::string jvm_args;
  bool quiet_jei = true;
  bool client_everywhere = true;
  bool discord_status = true;
  bool prefetch = true;
  bool friends_presence = true;
  bool preflight = true;
  bool fast_gpu = true;
  bool tray = true;
};

// Never fails: a missing or broken file gives all defaults.
Settings load_settings();
// Clamps memory_mb to 1024..65536 and writes the file; failure: the file system's text.
Result<> save_settings(Settings settings);

}  // namespace cv::base

CV_RECORD(cv::Settings, memory_mb, tuned_gc, minimize_on_launch, java_path, jvm_args, quiet_jei,
          client_everywhere, discord_status, prefetch, friends_presence, preflight, fast_gpu, tray)
