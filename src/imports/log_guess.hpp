#pragma once
// The Minecraft version, loader and loader version a game folder ran last,
// read from its newest log when no launcher file tells them. Blocking file
// read on the calling thread; no state, no locks; never fails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::imports {

// At most this much of "latest.log" is read, however long the log is.
inline constexpr std::uint64_t kLogReadLimit = 512 * 1024;

struct VersionGuess {
  std::string version;
  std::string loader;  // "fabric", "quilt", "forge" or "neoforge"
  std::string loader_version;
};

// From folder/logs/latest.log: the first line naming "Loading Minecraft "
// (Fabric, Quilt) or "--fml.mcVersion" (Forge, NeoForge) decides.
std::optional<VersionGuess> guess_version_from_log(const std::filesystem::path& folder);

// The same over the log's text already read.
std::optional<VersionGuess> guess_version_from_text(std::string_view log);

// The value after a launch flag in a logged argument list: "--flag, 1.2," and
// "--flag 1.2 " both give "1.2". Nothing when the flag is absent.
std::optional<std::string> log_flag_value(std::string_view line, std::string_view flag);

}  // namespace cv::imports

CV_RECORD(cv::imports::VersionGuess, version, loader, loader_version)
