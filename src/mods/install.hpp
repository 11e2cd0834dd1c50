#pragma once
// Installing one catalogue project into an instance, with the dependencies
// its chosen version requires. Blocks the calling task (downloads).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/json_records.hpp"
#include "main/result.hpp"

namespace cv {

// Installs into the instance's content folder for kind and records every file
// in "content.json"; answers the installed file names.
Result<std::vector<std::string>> install_project(std::string_view instance_id,
                                                 std::string_view source,
                                                 std::string_view project_id,
                                                 const std::optional<std::string>& version,
                                                 std::string_view kind, std::string_view title,
                                                 std::string_view icon);

// What the mods of a Fabric or Quilt instance declare as required and lack:
// the files installed for them, and the mod ids the catalogue does not know.
struct MissingDependencies {
  std::vector<std::string> added;
  std::vector<std::string> unknown;
};
Result<MissingDependencies> add_missing_dependencies(std::string_view instance_id);

}  // namespace cv

CV_RECORD(cv::MissingDependencies, added, unknown)
