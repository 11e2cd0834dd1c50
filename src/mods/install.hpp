#pragma once
// Installing one catalogue project into an instance, with the mods its chosen
// version requires (depth first, at most 40 projects), recorded in
// "content.json". Blocks the calling task: the world backup on the blocking
// pool (awaited), then catalogue requests and downloads one at a time. Takes
// the ledger's lock once, for the finish's content_step, never across a
// download, the backup or a catalogue request.
//
// What the instance has is the ledger and the jars of "mods", which a pack,
// an import or the player may have put there unrecorded: a dependency whose
// mod id an enabled jar provides (as the instance's loader reads it) is left
// out like a recorded one, and the requested project replaces the enabled
// unrecorded jars of its own mod id as it replaces its older recorded files
// (a switched-off one is the player's and stays).
//
// Nothing changes until every file is in: each is downloaded and checked
// under a hidden temporary name, and only then, in one step, are the
// dependencies looked at again against the ledger and "mods" as they are
// then (one left out at the start that went meanwhile fails the install),
// the files taken as they were in place checked again, the ledger saved, the
// new files renamed into place (not over a file that already holds the same
// bytes) and older files of the requested project deleted. A failure leaves
// the folder and "content.json" as they were.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "worlds/backups.hpp"

namespace cv::mods {

// Most projects one install handles, the requested one included.
inline constexpr std::size_t kMaxInstallProjects = 40;

struct InstallHooks {
  // Run before anything changes for a mod; its answer, failure or crash is ignored.
  std::function<std::uint32_t(std::string_view instance_id)> backup_worlds =
      worlds::auto_backup_worlds;
  // For an install made because something needs the requested project: asked
  // again in the finish's step (under the ledger's lock, so it only reads
  // files); false when another job brought what was needed meanwhile, and
  // then the install puts nothing in place and answers no file.
  std::function<bool()> still_needed;
};

// Answers the installed file names, the requested project's first. A
// dependency that another job recorded while this one downloaded, or whose
// mod id a jar now provides, is left out, with what only it required, and
// its download removed; only the requested project's older files and
// enabled unrecorded copies are deleted.
// source: "curseforge" means CurseForge (its file choice and mod record, with
// the build's key), any other text Modrinth; recorded as given. An empty
// title has the title and icon looked up.
// Failures: load_instance's, content_folder's, game_dir's,
// kCurseForgeUnavailable (no key), check_project_id's, "Fabric API is already part of
// the dev client.", the requested project's version choice failures,
// "Refused the file name {}.", download_file's, "Couldn't install it: {file}
// was removed, switched or changed in the meantime. Try again." for a file
// taken as it was in place that another job changed before the finish,
// "Couldn't install it: {title}, which it needs, was removed in the
// meantime. Try again." for a dependency left out as recorded and
// "Couldn't install it: the mod that provided {mod id}, which it needs, was
// removed or switched off in the meantime. Try again." for one left out as
// provided, when it went before the finish,
// save_step_ledger's, and the file system's text when a file cannot be moved
// into place.
Result<std::vector<std::string>> install_project(std::string_view instance_id,
                                                 std::string_view source,
                                                 std::string_view project, std::string_view kind,
                                                 std::string_view title, std::string_view icon,
                                                 const std::optional<std::string>& pinned,
                                                 const InstallHooks& hooks = {});

}  // namespace cv::mods
