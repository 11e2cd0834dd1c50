#pragma once
// One file the game-file check fetches, and the readers of the members that
// describe such a file in the game's JSON documents. Pure; any thread.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/json_records.hpp"
#include "net/download.hpp"

namespace cv {

// {url, path, sha1, size}: the download queue's own job.
using GameDownload = net::DownloadJob;
using DownloadList = std::vector<GameDownload>;

// A file counts as present when it is a regular file (not a folder, not a
// link) of the expected size, or of any size above zero when none is known.
// Blocking stat; contents are never read.
bool game_file_present(const std::filesystem::path& path, std::optional<std::uint64_t> size);

// The value under a path of object members ({"downloads", "client"} for
// "/downloads/client"); null when a step is missing or not an object.
const json* json_member(const json& value, std::initializer_list<std::string_view> keys);

// The member "url" of an object when it is a string (possibly empty); "" otherwise.
std::string json_url(const json& value);

// The member when it is a non-empty string.
std::optional<std::string> json_nonempty_string(const json& value, std::string_view key);

// The member "size" when it is a non-negative integer.
std::optional<std::uint64_t> json_size(const json& value);

}  // namespace cv
