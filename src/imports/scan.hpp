#pragma once
// Finding the game folders of the other launchers on this machine. Only
// reads: no file of another launcher is written, nothing is cached.
// scan_other_launchers blocks on file reads (run it on the blocking pool);
// official_launcher_candidates may ask the version manifest. No locks.
#include <string>
#include <string_view>
#include <vector>

#include "imports/candidate.hpp"
#include "imports/sources.hpp"

namespace cv::imports {

struct VersionParts {
  std::string version;
  std::string loader;
  std::string loader_version;
};

// The official launcher's version ids: "fabric-loader-0.16.5-1.21.1",
// "quilt-loader-...", "1.20.1-forge-47.2.0", "neoforge-21.1.77", else vanilla.
VersionParts split_version_id(std::string_view id);

// Modrinth App, Prism Launcher, PolyMC and CurseForge, in that order; each
// folder's entries in the order the system lists them.
std::vector<ImportCandidate> scan_other_launchers(const std::vector<LauncherSource>& sources);

// The official launcher's profiles of every folder of its source, each
// folder's most recently used first, one candidate per game folder (letter
// case ignored) over all of them.
std::vector<ImportCandidate> official_launcher_candidates(const LauncherSource& source);

}  // namespace cv::imports
