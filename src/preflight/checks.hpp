#pragma once
// The checks before Play: reads an instance's mods as its loader will and
// lists what would stop the game or make it run badly, each problem with its
// fix. Reads only: nothing is written and nothing is fetched. Blocking jar
// and folder reads on the calling task; no locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/records.hpp"

namespace cv::preflight {

struct PreflightProblem {
  std::string level;  // "stop": the game won't start; "warn": it may run badly
  std::string title;
  std::string detail;
  std::vector<ModRef> off;     // switching these off fixes it
  std::optional<ModRef> pick;  // pick another version of this one
  std::uint64_t memory_mb = 0;  // give the instance this much; 0: no amount
  bool settings = false;        // the fix is in the settings
};

struct PreflightReply {
  std::vector<PreflightProblem> problems;
};

struct FitContext {
  bool has_connector = false;  // a mod with the id "connector" is installed
  bool new_enough = false;     // the game is 1.20.5 or later, or unreadable
  std::string game_version;    // the instance's
};

// Whether the instance's loader loads a mod made for these loaders (those
// of its metadata files, "forge" for a META-INF/mods.toml): any mod on
// vanilla, a mod without metadata, a mod for a loader whose mods it runs
// (mc::mods_it_runs); besides, Fabric and Quilt mods on Forge and NeoForge
// with Connector, and a mods.toml on NeoForge before 1.20.5.
bool mod_fits_loader(std::string_view instance_loader, const FitContext& context,
                     const std::vector<std::string>& mod_loaders);

// MiB as GB with one decimal, a ".0" left out: 4096 "4 GB", 3584 "3.5 GB".
std::string memory_gb_text(std::uint64_t mib);

// The whole check, "stop" problems first. A development instance has none.
// Failures: load_instance's, game_dir's.
Result<std::vector<PreflightProblem>> run_preflight(std::string_view id);

}  // namespace cv::preflight

CV_RECORD(cv::preflight::PreflightProblem, level, title, detail, off, pick, memory_mb, settings)
CV_RECORD(cv::preflight::PreflightReply, problems)
