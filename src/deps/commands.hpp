#pragma once
// The dependency command, as the command table calls it. Blocks its task
// (jar reads, catalogue requests, downloads).
#include <string>

#include "base/result.hpp"
#include "deps/missing.hpp"

namespace cv::deps {

// add_missing_dependencies for the instance, under a content mark. Failures:
// "This instance is already getting ready.", add_missing_dependencies's.
Result<MissingDependencies> fix_dependencies(const std::string& instance);

}  // namespace cv::deps
