#pragma once
// The update manifest: {"version", "notes"?, "pub_date"?, "platforms":
// {"linux-x86_64": {"url", "signature"}}}. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::update {

inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// What a manifest offers for this platform.
struct UpdateRecord {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the installer
  std::string signature;  // base64 of its minisign signature file
};

// Reads the manifest body; none when its version is not newer than
// running_version. Failures describe what is wrong with the manifest.
Result<std::optional<UpdateRecord>> read_manifest(std::string_view body,
                                                  std::string_view running_version);

}  // namespace cv::update
