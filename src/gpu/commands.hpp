#pragma once
// The graphics adapter command, as the command table names it. Blocking
// sysfs reads; no locks.
#include "base/result.hpp"
#include "gpu/preference.hpp"

namespace cv::gpu {

// Never fails.
Result<GpuList> gpus();

}  // namespace cv::gpu
