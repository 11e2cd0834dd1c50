#pragma once
// Mod sets: named lists of the mods that were on, kept per instance in
// "sets.json" (set name -> mod file names without ".disabled"), and the mod
// files of an instance's "mods" folder. Blocking file work on the calling
// task; change_sets holds the file's state-file lock for one read, change and
// write.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::sets {

using SetMap = std::map<std::string, std::vector<std::string>>;  // byte order of names

// One mod file: its name as it lies in "mods" and, as text, the name without
// every trailing ".disabled"; on when its own name doesn't end in ".disabled".
struct ModFile {
  std::string file;  // the bytes the folder holds
  std::string base;  // invalid UTF-8 replaced by U+FFFD
  bool on = false;
};

// The map in "sets.json"; nothing when the text isn't one object whose every
// value is a list of texts (a name given twice: the later list stands).
std::optional<SetMap> parse_sets(std::string_view text);

// Missing or damaged reads as no sets. Failure: instance_dir's.
Result<SetMap> read_sets(std::string_view instance);

// Under the file's lock: reads the sets, lets change alter them and writes
// them back. A file that exists but doesn't read is first set aside as
// "sets.json.unreadable", so its sets are not lost.
// Failures: instance_dir's, the file system's text.
Result<> change_sets(std::string_view instance, const std::function<Result<>(SetMap&)>& change);

// The files (links followed) of "mods" whose name less every trailing
// ".disabled" ends in ".jar" or ".zip" (exactly, lower case), in the folder's
// listing order; a missing or unreadable folder has none. Failure: game_dir's.
Result<std::vector<ModFile>> mod_files(std::string_view instance);

}  // namespace cv::sets
