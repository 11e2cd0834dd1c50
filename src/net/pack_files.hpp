#pragma once
// Puts a modpack's files into an instance's game directory: the listed
// downloads (48 at once, "progress" with the stage "Downloading the modpack"),
// then the archive's override folders. Blocks the calling thread.
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"
#include "net/download.hpp"

namespace cv::net {

// Fails with the first unsafe path before anything is asked for, with the
// first download failure in order of finishing (no overrides are unpacked
// then), or with the archive's failure.
Result<> install_pack_files(std::string_view instance_id, const std::filesystem::path& archive,
                            const PackIndex& index, bool keep_user_files);

// The downloads still to do: safe paths only, one per destination, and none
// for a file already there with the expected length (or, with no expected
// length, not empty).
Result<std::vector<DownloadJob>> plan_pack_downloads(const std::filesystem::path& game_dir,
                                                     const std::vector<PackFile>& files);

}  // namespace cv::net
