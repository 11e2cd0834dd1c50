#pragma once
// Copying a game folder into an instance's game directory, leaving behind
// what another launcher keeps for itself. Blocking (run it on the blocking
// pool); sends "progress" from the calling thread; no locks. The source is
// only read.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::imports {

// Whether a direct entry of the source folder stays behind: a name of the
// skip list or starting "launcher_" (ASCII case ignored), or exactly one of
// the extra names.
bool left_behind(std::string_view name, const std::vector<std::string>& extra_names);

// Walks the whole source first (an unlistable folder fails before anything is
// copied), then copies its regular files in walk order, replacing files of
// the same name. Links, FIFOs, sockets and devices stay behind at every
// depth, as do the target and the data folder should the walk reach them.
// Sends "progress" {id, "Copying files", i, n} for every 64th file from 0.
// Failures: the system's text for a folder that cannot be listed or made,
// "Couldn't copy {relative path}: {system's text}".
Result<> copy_game_folder(std::string_view id, const std::filesystem::path& source,
                          const std::filesystem::path& target,
                          const std::vector<std::string>& extra_names);

// copy_game_folder on the blocking pool, waited for. The outer failure says
// the job broke off without an answer; the inner one is the copy's own.
Result<Result<>> copy_on_blocking_pool(std::string_view id, const std::filesystem::path& source,
                                       const std::filesystem::path& target,
                                       const std::vector<std::string>& extra_names);

// Copies one regular file (no link followed) over target, made with the
// source's permission bits. Answers false, errno set, when source is not a
// regular file any more or either side fails.
bool copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace cv::imports
