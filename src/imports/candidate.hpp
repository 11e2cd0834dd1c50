#pragma once
// One game folder offered for import, and the tests every offer shares:
// whether a folder may be imported, its mod and world counts, and whether an
// instance already came from it. Blocking file reads on the calling thread;
// mark_imported reads every "instance.json" (scan_instances). No locks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::imports {

struct ImportCandidate {
  std::string path;  // the folder as text, invalid UTF-8 replaced
  std::string name;
  std::string from;  // the source's label, "A folder" for a pasted one
  std::string version;
  std::string loader;
  std::string loader_version;
  std::uint64_t mods = 0;
  std::uint64_t worlds = 0;
  bool imported = false;
};

// An existing directory (links followed) with at least three components
// ("/" and "/home" are refused), not inside the launcher's data folder (links
// resolved), holding "options.txt", "saves" or "mods".
bool is_game_folder(const std::filesystem::path& path);

// The candidate for folder with the texts given, its counts made, not imported:
// mods: entries of "mods" that content::is_content_file takes for mods and
// that are switched on;
// worlds: entries of "saves" holding a "level.dat" that is no directory.
ImportCandidate count_mods_worlds(const std::filesystem::path& folder, std::string name,
                                  std::string from, std::string version, std::string loader,
                                  std::string loader_version);

// Sets imported where an instance's origin equals the path, lower-cased
// (full Unicode) on both sides.
void mark_imported(std::vector<ImportCandidate>& candidates);

// The path as text, every invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace cv::imports

CV_RECORD(cv::imports::ImportCandidate, path, name, from, version, loader, loader_version, mods,
          worlds, imported)
