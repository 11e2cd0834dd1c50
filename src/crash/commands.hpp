#pragma once
// The command `crash_report`: why an instance's last game crashed, from the
// tails of its console log, its newest crash report and fatal-error log
// since the last start, and its mods. Blocking file reads on the calling
// task; takes no lock of its own. Writes nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "crash/rules.hpp"
#include "base/result.hpp"

namespace cv::crash {

inline constexpr std::uint64_t kConsoleTailBytes = 2 << 20;
inline constexpr std::uint64_t kReportTailBytes = 1 << 20;
inline constexpr std::uint64_t kFatalTailBytes = 256 << 10;

// Nothing when no rule recognises the crash. Failures: load_instance's and
// game_dir's.
Result<std::optional<CrashExplanation>> crash_report(std::string id);

}  // namespace cv::crash
