/*
 * Marks the instance busy before adding its missing mods, and adds nothing when the mark is
 * refused.
 */
#include "deps/commands.hpp"

#include "mc/preparation.hpp"

namespace cv::deps {

Result<MissingDependencies> fix_dependencies(const std::string& instance) {
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content, "Adding the mods it needs");
  if (!busy) return std::unexpected(busy.error());
  return add_missing_dependencies(instance);
}

}  // namespace cv::deps
