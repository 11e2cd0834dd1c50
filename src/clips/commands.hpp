#pragma once
// The clips command, as the command table names it. Blocks its task on the
// network; the cache is read on the blocking pool. No lock.
#include <string>

#include "base/records.hpp"
#include "base/result.hpp"

namespace cv::clips {

// The clip's bytes. Failures: "There's no clip by that name.",
// "Couldn't download the clip ({})", the client's own text for a body that
// broke off, "The clip didn't download properly." (wrong length or digest,
// a body longer than the row's size included), the file system's.
Result<ByteBody> clip(std::string id);

}  // namespace cv::clips
