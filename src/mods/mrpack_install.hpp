#pragma once
// Installing a ".mrpack" file that is on disk as a new instance: the index's
// Minecraft version and loader make the instance, its files are downloaded
// into the new game directory ("progress" events under the new id) and its
// override folders copied over them. Blocks the calling task (downloads);
// no locks of its own. The file is left where it is.
#include <filesystem>
#include <string_view>

#include "base/records.hpp"
#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::mods {

// The answer of every modpack install.
struct PackInstallResult {
  mc::Instance instance;
  std::vector<std::string> skipped;
};
ordered_json pack_install_result_to_json(const PackInstallResult& result);

// title: the instance's name when it holds more than white space, else the pack's.
// Failures: "That isn't a modpack file (.mrpack).", the JSON reader's text,
// read_pack_files's, "This modpack doesn't say which Minecraft version it's
// for.", new_instance's, install_pack_files's (the new instance removed).
Result<PackInstallResult> install_mrpack_file(std::string_view title,
                                              const std::filesystem::path& path);

}  // namespace cv::mods
