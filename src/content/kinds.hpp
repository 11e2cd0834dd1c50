#pragma once
// The rules every content feature shares: the three kinds of content and
// their folders in the game directory, the path of one content file, the
// shapes of catalogue ids, the loaders whose mods an instance runs, the
// hidden name of a download an install waits for, and the
// ".disabled" suffix that switches a file off without deleting it.
//
// No locks but the running-games list's, for one lookup in switch_failure.
// content_file_path reads "instance.json" (through game_dir); toggle_content
// renames one file; disabled_pack_files looks files up.
// Everything else is pure.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::content {

inline constexpr std::string_view kDisabledSuffix = ".disabled";

// The three kinds, in the order the Installed list shows them.
inline constexpr std::string_view kKinds[] = {"mod", "resourcepack", "shader"};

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

// The hidden name a download waits under beside its target until the install
// moves it into place: ".<file name>.<16 lower-case hex digits>.download",
// with ".part" after it while it arrives. Never a content file. Pure.
inline constexpr std::string_view kWaitingSuffix = ".download";
inline constexpr std::size_t kWaitingTokenDigits = 16;
bool is_waiting_download(std::string_view name);
// A new name of that shape for file_name (without ".part"), its token random.
std::string waiting_download_name(std::string_view file_name);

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

// The name a switch gives: one ".disabled" taken off the end, or, when there
// is none, put on. Pure.
std::string toggled_name(std::string_view file_name);

// Renames the content file in its folder, one ".disabled" taken off the end
// of its name or, when there is none, put on; never over a file
// that already has that name (both are kept). The ledger is not touched.
// Failures: content_file_path's, switch_failure's.
Result<> toggle_content(std::string_view instance_id, std::string_view kind,
                        std::string_view file_name);

// The sentence of a switch whose rename failed: "Couldn't switch it. Close
// Minecraft first if it's running." while a game of the instance runs (it may
// hold the file), else "Couldn't switch it: {system text}.".
std::string switch_failure(std::string_view instance_id, std::string_view system_text);

// Of the pack files' paths (relative to the game directory, "/" between
// folders), in order, those whose ".disabled" twin exists in game_dir. A path
// check_relative_path refuses is passed over.
std::vector<std::string> disabled_pack_files(std::span<const std::string> pack_paths,
                                             const std::filesystem::path& game_dir);

}  // namespace cv::content
