#pragma once
// The import panel's commands: the scan of other launchers, describing a
// pasted folder, and copying a folder into a new instance that remembers it.
// Run as tasks; the scan and the copy block the blocking pool while the task
// waits. No locks beyond update_instance's.
#include <string>
#include <vector>

#include "imports/candidate.hpp"
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::imports {

// Never fails: what cannot be read adds nothing.
Result<std::vector<ImportCandidate>> import_scan();

// The pasted path, trimmed of white space and then of double quotes; its
// ".minecraft" or "minecraft" when that is the game folder.
// Failure: "That folder doesn't look like a Minecraft game folder: it needs
// options.txt, saves or mods inside."
Result<ImportCandidate> import_inspect(std::string path);

// Failures: "That folder isn't there any more, or isn't a Minecraft game
// folder.", "Pick the Minecraft version it runs.", loader_versions's, "{Loader}
// has no build for Minecraft {version}.", new_instance_from_folder's (a
// failed copy takes the new instance to the Trash), load_instance's.
Result<ordered_json> import_instance(std::string path, std::string name, std::string version,
                                     std::string loader, std::string loader_version);

}  // namespace cv::imports
