#pragma once
// The checks a name or a relative path from outside passes before it is
// joined to a folder, and the join of a game-file path. Pure; any thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cv::inline base {

// A text that is to become one path component: 1 to 96 bytes, no leading ".",
// no control character, none of " * / : < > ? \ |.
// Failure: "\"{text}\" can't be used as a name."
Result<> check_name(std::string_view text);

// 1 to 200 bytes, no leading ".", none of " * / : < > ? \ |; returns the name unchanged.
// Failure: "Refused the file name {}."
Result<std::string> check_file_name(std::string_view name);

// A relative path that stays inside its folder: refuses the empty text, a
// leading "/" or "\", any ":" or NUL, and a component exactly ".." (split at
// "/" and "\"); "." and empty components pass. Answers the text unchanged.
// Failure: "Refused an unsafe path in the game files: {}"
Result<std::string> check_relative_path(std::string_view path);

// The refusal of a relative path that would leave its folder, quoting an
// excerpt of it: "Refused an unsafe path in the game files: {}"
std::unexpected<Failure> refuse_unsafe_path(std::string_view path);

// root joined with a relative path of the game files, in which "\" separates
// folders as "/" does (packs and version files are made for a platform where
// it does).
std::filesystem::path game_path(const std::filesystem::path& root, std::string_view relative);

}  // namespace cv::base
