#pragma once
// What the crash analysis reads from a game directory: bounded tails of its
// logs, the newest log of a name shape since the last start, and the enabled
// mod jars with their ids and names. Reads only and never fails: what cannot
// be read counts as empty or absent. Blocking file reads on the calling
// thread; the only lock is the description cache's (installed/description).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.hpp"

namespace cv::crash {

// One enabled jar of "mods": the id it declares, its file name, its title.
struct ModEntry {
  std::string id;
  std::string file;
  std::string name;  // empty when the jar names no title
};

// A crash report or fatal-error log written this long before the recorded
// start still belongs to it.
inline constexpr std::uint64_t kStartSlackSeconds = 5;

// The last max_bytes of the file, read by seeking there, as UTF-8 with
// invalid sequences replaced; empty when the file cannot be opened or is
// no regular file (links followed).
std::string read_file_tail(const std::filesystem::path& path, std::uint64_t max_bytes);

// The file of folder whose name starts with prefix and ends with suffix that
// was modified last, passing over any modified more than kStartSlackSeconds
// before since (unix seconds); of equal times the one listed later.
std::optional<std::filesystem::path> newest_matching_file(const std::filesystem::path& folder,
                                                          std::string_view prefix,
                                                          std::string_view suffix,
                                                          std::uint64_t since);

// A switched-on mod file (content::is_content_file) that declares a mod id in
// its loader metadata.
std::optional<ModEntry> read_mod_entry(const std::filesystem::directory_entry& entry);

// Every entry of mods_dir that read_mod_entry reads, in listing order.
std::vector<ModEntry> read_mods_list(const std::filesystem::path& mods_dir);

// The first entry declaring id, named by its title or else by fallback_name.
std::optional<ModRef> find_mod(const std::vector<ModEntry>& mods, std::string_view id,
                               std::string_view fallback_name);

}  // namespace cv::crash
