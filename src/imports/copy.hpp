#pragma once
// Copying a game folder into an instance's game directory, leaving behind
// what another launcher keeps for itself, and making a new instance from a
// game folder that way. Blocking (run the copy on the blocking pool); sends
// "progress" from the calling thread; no locks beyond update_instance's. The
// source is only read.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mc/instance.hpp"
#include "mc/instance_lifecycle.hpp"

namespace cv::imports {

// Whether a direct entry of the source folder stays behind: a name of the
// skip list or starting "launcher_" (ASCII case ignored), or exactly one of
// the extra names.
bool left_behind(std::string_view name, const std::vector<std::string>& extra_names);

// Walks the whole source first (an unlistable folder fails before anything is
// copied), then copies its regular files in walk order, replacing files of
// the same name. Links, FIFOs, sockets and devices stay behind at every
// depth, as do files and folders under one of the launcher's own names
// (packs::is_launcher_file), and the target and the data folder should the
// walk reach them.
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

// A new instance made from a game folder, as an import and a move make it.
struct FolderInstance {
  std::string name, version, loader, loader_version;
  std::function<void(mc::Instance&)> fill;  // fields of the record saved before the copy
  std::filesystem::path source;
  std::vector<std::string> extra_names;  // as copy_game_folder's
  std::string job;  // what the new instance's mark is named
};

// play::new_ready_instance, marked mc::kBeingMade until the copy has ended,
// the fields of fill saved under the record's lock, then
// copy_on_blocking_pool into the new game directory. A failed copy sends
// "progress" {id, "Stopped", 0, 0} and takes the new instance to the Trash.
// Answers the record with fill applied and its busy mark, still held.
// Failures: new_ready_instance's, the mark's (the new instance in the
// Trash), update_instance's, game_dir's (the new instance stays), the copy's,
// the copy job breaking off (the new instance stays, with what was copied).
Result<mc::MarkedInstance> new_instance_from_folder(const FolderInstance& what);

// Copies one regular file (no link followed) over target, made with the
// source's permission bits. Failure: open_regular_file's when source is not a
// regular file any more, else the system's text.
Result<> copy_regular_file(const std::filesystem::path& source,
                           const std::filesystem::path& target);

}  // namespace cv::imports
