#pragma once
// Saving an instance as a ".mrpack" in the player's downloads folder: the
// switched-on content files the catalogue serves are listed by their address,
// the others travel as overrides; the configuration on request. Blocks the
// calling task (the content scan on the blocking pool, one catalogue request,
// file reads and the zip writer, one file at a time and in pieces). No locks: it only reads the game directory.
//
// The archive is written under a temporary name of its own and renamed to a
// free name only when whole, so Downloads never holds half a pack and two
// exports never share one name.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct archive;

namespace cv::packs {

// The file name a pack name gives before a free one is found: every character
// but an ASCII letter, digit, space or "-" becomes "_", then the ends are trimmed.
std::string pack_file_stem(std::string_view pack_name);

// Every readable file below folder (depth first, links to folders skipped)
// as prefix + its path relative to base, "\" written "/"; no folder entries.
// Failures: the zip writer's text, the system's text.
Result<> add_folder_to_pack(struct archive* writer, const std::filesystem::path& base,
                            const std::filesystem::path& folder, std::string_view prefix);

// Answers the written file's path and shows it in the file manager.
// Failures: load_instance's, game_dir's, the content scan's, modrinth_post's,
// the system's and the zip writer's texts.
Result<std::string> export_mrpack(std::string_view instance_id, bool with_config);

}  // namespace cv::packs
