#pragma once
// The mods that the Fabric and Quilt mods of an instance require and that no
// installed mod provides: found by reading the jars of "mods", each turned
// into a catalogue project and installed with what it requires in turn. A
// mod the player switched off stays off and stays: it is named instead.
// Blocks the calling task: jar reads, catalogue lookups and installs one
// after another; no locks of its own (installs take the ledger's).
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::deps {

// A switched-off file of "mods" that would give switched-on mods what they
// need. Names are ledger titles, else file names less ".disabled".
struct SwitchedOff {
  std::string file;                    // as named in "mods", ".disabled" included
  std::string title;                   // the file's name
  std::vector<std::string> needed_by;  // names of the mods needing it, byte order, no repeats
};

struct MissingDependencies {
  std::vector<std::string> added;    // file names installed, byte order, no repeats
  std::vector<std::string> unknown;  // ids without a project or whose install failed
  std::vector<SwitchedOff> switched_off;  // in the order their ids were handled, one per file
};

// Ids the game, Java or the loader provide themselves.
const std::set<std::string, std::less<>>& builtin_mod_ids();

// The ids that enabled jars of game_dir/"mods" require and none provides,
// sorted, without repeats.
std::vector<std::string> missing_mod_ids(const std::filesystem::path& game_dir);

// Whether an enabled jar of game_dir/"mods" (or the game, Java or the
// loader) provides mod_id; reads jars only until one does.
bool mod_id_provided(const std::filesystem::path& game_dir, std::string_view mod_id);

// The catalogue project for a declared id: by the fixed table or the name
// rules without a request, else the first of the id and the id with "_" as
// "-" that the catalogue knows as a mod. Nothing when none fits.
std::optional<std::string> project_for_mod_id(const std::string& mod_id);

// Up to four scans, each id handled once. An id that another job's jar
// provides by the time its install finishes adds no file. An id a
// switched-off jar provides, or whose project the ledger records with its
// file switched off, is installed by nothing (an install would delete that
// file) and is listed in switched_off, as is an id whose file was switched
// off by the time its install finishes. A vanilla, Forge or NeoForge
// instance answers empty lists at once.
// Failures: load_instance's, game_dir's.
Result<MissingDependencies> add_missing_dependencies(std::string_view instance_id);


}  // namespace cv::deps

CV_RECORD(cv::deps::SwitchedOff, file, title, needed_by)
CV_RECORD(cv::deps::MissingDependencies, added, unknown, switched_off)
