#include "deps/commands.hpp"

namespace cv::deps {

Result<MissingDependencies> fix_dependencies(const std::string& instance) {
  return add_missing_dependencies(instance);
}

}  // namespace cv::deps
