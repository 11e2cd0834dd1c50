#pragma once
// One file the game-file check fetches, and the readers of the members that
// describe such a file in the game's JSON documents. Pure apart from the
// file checks and the copy; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/download.hpp"

namespace cv::mc {

// {url, path, sha1, size}: the download queue's own job.
using GameDownload = net::DownloadJob;
using DownloadList = std::vector<GameDownload>;

// A file counts as present when it is a regular file (not a folder, not a
// link) of the expected size, or of any size above zero when none is known.
// One blocking lstat; contents are never read.
bool game_file_present(const std::filesystem::path& path, std::optional<std::uint64_t> size);

// Copies source to a temporary name beside target, then moves the copy to
// target unless something is there by then (which stays): a copy is never
// seen half written, and two copiers at once both succeed. Blocking file
// work. Failure: the os text of the copy or the move.
Result<> copy_into_place(const std::filesystem::path& source,
                         const std::filesystem::path& target);

// The member "url" of an object when it is a string (possibly empty); "" otherwise.
std::string json_url(const json& value);

// The member when it is a non-empty string.
std::optional<std::string> json_nonempty_string(const json& value, std::string_view key);

// The value when it is a non-negative integer.
std::optional<std::uint64_t> json_unsigned(const json& value);

// The member "size" when it is a non-negative integer.
std::optional<std::uint64_t> json_size(const json& value);

}  // namespace cv::mc
