#pragma once
// The mod jars of a game directory with their SHA-1s, and naming the ones of
// no recorded origin from the catalogue by their hashes. scan_mod_files reads
// files (run it on the blocking pool); identify_mods blocks on two catalogue
// requests at most. No locks: the ledger given is the caller's.
#include <filesystem>
#include <string>
#include <vector>

#include "installed/ledger.hpp"
#include "base/result.hpp"

namespace cv::moving {

struct ModFile {
  std::string file;  // as listed, ".disabled" kept
  std::string sha1;  // 40 lower-case hex digits
};

// The files (links followed) of "mods" whose name less every ".disabled"
// ends in ".jar" (ASCII case ignored), in listing order; files that cannot be
// read are left out. Never fails.
std::vector<ModFile> scan_mod_files(const std::filesystem::path& game_dir);

// Gives each file whose ledger key has no entry the catalogue's project,
// title, icon and version when the catalogue knows its hash (source
// "modrinth"); the ledger changes only when both requests succeed. Answers
// whether it added an entry. Failures: modrinth_post's, modrinth_get's.
Result<bool> identify_mods(const std::vector<ModFile>& files, installed::ContentLedger& ledger);

}  // namespace cv::moving
