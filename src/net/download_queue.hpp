#pragma once
// Runs many downloads, at most 48 at once, with "progress" counts: one event
// before the first starts (0 of total), then whenever the number finished,
// failures included, is a multiple of 16 or the total. Blocks the calling
// thread until every download has finished; takes one lock of its own for the
// count, the events and the results.
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/download.hpp"

namespace cv::net {

// 48, as many as the shared client keeps idle connections per host.
inline constexpr std::size_t kQueueWidth = 48;

// Told the index of each job in jobs as its download ends, failed or not.
using DownloadFinished = std::function<void(std::size_t)>;

// A failure does not stop the others; the result is the failure of the
// download that finished first among those that failed.
Result<> download_all(std::string_view id, std::string_view stage,
                      const std::vector<DownloadJob>& jobs,
                      const DownloadFinished& finished = {});

}  // namespace cv::net
