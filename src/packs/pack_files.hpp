#pragma once
// Puts a modpack's files into an instance's game directory: the listed
// downloads (48 at once, "progress" with the stage "Downloading the modpack"),
// each under a hidden name beside its place until it is whole, then the
// archive's override folders. Blocks the calling thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/download.hpp"
#include "packs/pack_contents.hpp"

namespace cv::packs {

// A download's failure as a new pack's install words it: "Couldn't download
// the modpack {pack}: {url} ({why})", download_file's sentence after the colon
// without its lead.
std::string pack_download_failure(std::string_view pack, std::string_view download_failure);

// Fails with the first unsafe path before anything is asked for, with the
// first download failure in order of finishing (no overrides are unpacked
// then; pack_download_failure's when pack names the pack), or with the
// archive's failure; the system's text when a finished file cannot take its
// place. The files and override folders come from contents. A download of a
// path in switched_off takes that path's ".disabled" name.
Result<> install_pack_files(std::string_view instance_id, const std::filesystem::path& archive,
                            const PackContents& contents, bool keep_user_files,
                            const std::vector<std::string>& switched_off = {},
                            std::string_view pack = {});

// The downloads still to do: safe paths only, one per destination, and none
// for a file already there with the expected length (or, with no expected
// length, not empty). Failures: check_relative_path's, and
// check_not_launcher_path's for a path naming one of the launcher's own
// files in any part.
Result<std::vector<net::DownloadJob>> plan_pack_downloads(const std::filesystem::path& game_dir,
                                                     const std::vector<PackFile>& files);

// Notes in the instance folder, in a hidden record of its own, the folders of
// the paths an update is about to write (the new version's, which
// "pack.json" does not list yet), for the start after a kill to sweep; then
// forgotten once the update has ended, its waiting downloads gone with it.
// Failure: the system's text.
Result<> note_update_folders(const std::filesystem::path& instance_folder,
                             const std::vector<PackFile>& files);
void forget_update_folders(const std::filesystem::path& instance_folder);

// Removes the downloads a killed pack install or update left waiting in the
// folders of the paths the instance's "pack.json" lists and of those a cut
// off update noted (the content folders are
// content::remove_waiting_content_downloads'), then that update's note.
// Call at start, before any command runs.
void remove_waiting_pack_downloads(const std::filesystem::path& instance_folder,
                                   const std::filesystem::path& game_dir);

}  // namespace cv::packs
