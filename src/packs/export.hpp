#pragma once
// Saving an instance as a ".mrpack" in the player's downloads folder: the
// switched-on content files the catalogue serves are listed by their address,
// the others travel as overrides; the configuration on request. Blocks the
// calling task (the content scan on the blocking pool, one catalogue request,
// file reads and the zip writer, one file at a time and in pieces). No locks: it only reads the game directory.
//
// The archive is written under a temporary name of its own and renamed to a
// free name only when whole, so Downloads never holds half a pack and two
// exports never share one name; one left by a killed export is removed at the
// next start or export.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct archive;

namespace cv::packs {

// Removes from the downloads folder the temporary files of exports whose
// process is gone: a killed export leaves its ".export-<pid>-<n>.mrpack.part".
// Those of this process stay, as its own exports may be writing them.
void remove_unfinished_exports();

// The file name a pack name gives before a free one is found: every character
// but an ASCII letter, digit, space or "-" becomes "_", then the ends are trimmed.
std::string pack_file_stem(std::string_view pack_name);

// Every readable file below folder (depth first, links to folders skipped)
// but the launcher's own (is_launcher_file), as prefix + its path relative to
// base, "\" written "/"; no folder entries.
// Failures: the zip writer's text, the system's text.
Result<> add_folder_to_pack(struct archive* writer, const std::filesystem::path& base,
                            const std::filesystem::path& folder, std::string_view prefix);

}  // namespace cv::packs
