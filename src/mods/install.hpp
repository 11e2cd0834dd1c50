#pragma once
// Installing one catalogue project into an instance, with the dependencies
// its chosen version requires. Blocks the calling task (downloads).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace cv
