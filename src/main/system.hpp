#pragma once
// Small helpers every subsystem calls. No state of their own; any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/result.hpp"

namespace cv {

// Sends "progress" {done, id, stage, total}; never fails.
void emit_progress(std::string_view id, std::string_view stage, std::uint64_t done,
                   std::uint64_t total);

// Moves a file or folder to the Trash. Blocks until done.
// Failure: "Couldn't move it to the Trash (code {})."
Result<> move_to_recycle_bin(const std::filesystem::path& path);

// Renames in place of a plain rename, which would silently replace a file
// already under the new name: that one is kept and the rename fails.
// Failure: the system's text ("File exists (os error 17)" for a taken name).
Result<> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Shows the file selected in the file manager; returns at once, never fails.
void reveal_in_explorer(const std::filesystem::path& path);

// 1 to 200 bytes, no leading ".", none of " * / : < > ? \ |; returns the name unchanged.
// Failure: "Refused the file name {}."
Result<std::string> check_file_name(std::string_view name);

// A relative path that stays inside its folder: refuses the empty text, a
// leading "/" or "\", any ":" or NUL, and a component exactly ".." (split at
// "/" and "\"); "." and empty components pass. Answers the text unchanged.
// Failure: "Refused an unsafe path in the game files: {}"
Result<std::string> check_relative_path(std::string_view path);

// root joined with a relative path of the game files, in which "\" separates
// folders as "/" does (packs and version files are made for a platform where
// it does).
std::filesystem::path game_path(const std::filesystem::path& root, std::string_view relative);

}  // namespace cv
