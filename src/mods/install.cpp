#include "mods/install.hpp"

#include "main/command_table.hpp"

namespace cv {

// The catalogue is not built yet: every install fails, so callers take their
// failure road until it is.
Result<std::vector<std::string>> install_project(std::string_view, std::string_view,
                                                 std::string_view,
                                                 const std::optional<std::string>&,
                                                 std::string_view, std::string_view,
                                                 std::string_view) {
  return fail(std::string(kNotBuilt));
}

Result<MissingDependencies> add_missing_dependencies(std::string_view) {
  return fail(std::string(kNotBuilt));
}

}  // namespace cv
