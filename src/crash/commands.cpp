/*
 * Collects the clues for one instance and passes them to explain_crash. Only an instance or game
 * directory that can't be resolved is an error; an absent log merely leaves its clue empty.
 */
#include "crash/commands.hpp"

#include "base/settings.hpp"
#include "mc/instance_store.hpp"

namespace cv::crash {

namespace fs = std::filesystem;

Result<std::optional<CrashExplanation>> crash_report(std::string id) {
  auto instance = mc::load_instance(id);
  if (!instance) return std::unexpected(instance.error());
  auto dir = mc::game_dir(id);
  if (!dir) return std::unexpected(dir.error());
  const std::uint64_t since = instance->last_played;

  auto tail_of = [&](const fs::path& folder, const char* prefix, const char* suffix,
                     std::uint64_t max_bytes) {
    auto newest = newest_matching_file(folder, prefix, suffix, since);
    return newest ? read_file_tail(*newest, max_bytes) : std::string();
  };
  CrashClues clues;
  // The line break keeps an unfinished last console line from running into the report's first
  // line, as the rules match line by line.
  clues.text = read_file_tail(*dir / "logs" / "launcher-output.log", kConsoleTailBytes) + "\n" +
               tail_of(*dir / "crash-reports", "crash-", ".txt", kReportTailBytes);
  clues.fatal = tail_of(*dir, "hs_err_pid", ".log", kFatalTailBytes);
  clues.mods = read_mods_list(*dir / "mods");
  clues.mc_version = instance->version;
  clues.memory_mb = mc::memory_in_use(*instance, load_settings());
  return explain_crash(clues);
}

}  // namespace cv::crash
