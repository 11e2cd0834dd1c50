#pragma once
// One file from the web onto the disk: streamed into "<path>.part" while it is
// hashed and counted, checked, then renamed into place. Blocks the calling
// thread (run it inside a command task). Takes the per-destination lock for
// the whole download, so two downloads of one path run one after the other.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::net {

// The most a download without a known size may bring: far above any game
// file, low enough that a server sending without end cannot fill the disk.
inline constexpr std::uint64_t kDownloadLimit = 1024ull * 1024 * 1024;

struct DownloadJob {
  std::string url;
  std::filesystem::path path;
  std::optional<std::string> sha1;  // 40 lower-case hex digits
  std::optional<std::uint64_t> size;
  std::uint64_t limit = kDownloadLimit;  // the cap when no size is known
};

// Three attempts, each failure followed by a pause of 400 ms times its number.
// An attempt stops as soon as the body passes the size ("checksum mismatch")
// or, without a size, the limit ("the file is larger than {limit}"); the part
// file is removed then.
// Failure: "Could not download {url} ({text of the last attempt})", led by
// kCouldNotDownload, which a caller naming what was downloaded may replace.
inline constexpr std::string_view kCouldNotDownload = "Could not download ";
Result<> download_file(const DownloadJob& job);

// The pause between attempts; tests put a recorder in. Returns the previous one.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
SleepFn set_retry_sleep(SleepFn sleep);

}  // namespace cv::net
