#pragma once
// Explaining a crash from what the game left behind: eight well-known
// failure patterns tried in a fixed order, the first that answers wins.
// Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crash/inputs.hpp"
#include "base/json_records.hpp"
#include "base/records.hpp"

namespace cv::crash {

// The answer of `crash_report`.
struct CrashExplanation {
  std::string title;
  std::string detail;
  std::vector<ModRef> culprits;  // jars the player can switch off
  std::string fix;               // "memory", "java", "driver" or empty
};

// What the rules look at.
struct CrashClues {
  std::string text;          // the console tail, "\n", the crash report's tail
  std::string fatal;         // the tail of the JVM's fatal-error log
  std::vector<ModEntry> mods;
  std::string mc_version;    // the instance's Minecraft version
  std::uint32_t memory_mb = 0;  // what the game ran with
};

// Mods a loader line may name as failing that are never a mod's fault.
inline constexpr std::string_view kIgnoredCrashIds[] = {"java", "forge", "neoforge", "minecraft",
                                                        "fabricloader"};

// Nothing when no rule recognises the crash.
std::optional<CrashExplanation> explain_crash(const CrashClues& clues);

// "Mod 'Name' (id)": the display name and the id, either possibly empty.
std::optional<std::pair<std::string, std::string>> parse_mod_line(std::string_view line);

// The run of ASCII letters, digits, "-" and "_" right after the first prefix.
std::optional<std::string> mod_id_after(std::string_view line, std::string_view prefix);

// The line trimmed, without its "Caused by: " and "Description: " prefixes,
// cut to 220 characters.
std::string last_error_text(std::string_view line);

CrashExplanation generic_crash_answer(std::string_view error);

}  // namespace cv::crash

CV_RECORD(cv::crash::CrashExplanation, title, detail, culprits, fix)
