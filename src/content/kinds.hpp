#pragma once
// The rules every content feature shares: the three kinds of content and
// their folders in the game directory, the path of one content file, the
// shapes of catalogue ids, the loaders whose mods an instance runs, and the
// ".disabled" suffix that switches a file off without deleting it.
//
// No locks. content_file_path reads "instance.json" (through game_dir);
// toggle_content renames one file; disabled_pack_files looks files up.
// Everything else is pure.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::content {

inline constexpr std::string_view kDisabledSuffix = ".disabled";

// "mod" -> "mods", "resourcepack" -> "resourcepacks", "shader" -> "shaderpacks";
// exact text. Failure: "Unknown kind of content."
Result<std::string> content_folder(std::string_view kind);

// Whether a file of this name in the kind's folder is content: its name less
// every trailing ".disabled", ASCII letters lower-cased, ends in ".jar" for
// "mod" and in ".zip" for "resourcepack" and "shader"; any other kind has
// none. So a ".zip" in "mods" is no mod, Sodium.JAR.disabled is one and
// x.jar.DISABLED is not. A download waiting under its hidden name
// (".NAME.<hex>.download") never ends so. Whether it is a file is the
// caller's to look at.
bool is_content_file(std::string_view kind, std::string_view name);

// game_dir / content_folder(kind) / file, the name used as given.
// Failures, first one wins: game_dir's, content_folder's, check_file_name's.
Result<std::filesystem::path> content_file_path(std::string_view instance_id,
                                                std::string_view kind,
                                                std::string_view file_name);

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
// Failure: "That project id isn't valid."
Result<std::string> check_project_id(std::string_view id);

// 1 to 32 bytes of ASCII letters and digits.
// Failure: "That version id isn't valid."
Result<std::string> check_version_id(std::string_view id);

// The ids of mc::mods_it_runs, as catalogue queries filter by them.
std::vector<std::string> compatible_loaders(std::string_view loader, std::string_view mc_version);

// Renames the content file in its folder, one ".disabled" taken off the end
// of its name or, when there is none, put on; never over a file
// that already has that name (both are kept). The ledger is not touched.
// Failures: content_file_path's, "Couldn't switch it. Close Minecraft first
// if it's running."
Result<> toggle_content(std::string_view instance_id, std::string_view kind,
                        std::string_view file_name);

// Of the pack files' paths (relative to the game directory, "/" between
// folders), in order, those whose ".disabled" twin exists in game_dir. A path
// check_relative_path refuses is passed over.
std::vector<std::string> disabled_pack_files(std::span<const std::string> pack_paths,
                                             const std::filesystem::path& game_dir);

}  // namespace cv::content
