#pragma once
// The asset index of a version and its objects (shared by every version under
// "assets"), and the legacy copies old games read by name. prepare_assets and
// copy_legacy_assets block (download, file copies); no locks.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/game_download.hpp"
#include "mc/version_document.hpp"

namespace cv::mc {

struct AssetIndex {
  std::string id;  // "legacy" when the version names none
  json document;
};

std::filesystem::path assets_dir();
// assets/objects/<first two characters>/<hash>
std::filesystem::path asset_object_path(std::string_view hash);

// Downloads the index at once when it is not present (size only, never
// hashed), reads it and adds one download per object to the list.
// Every object needs a 40-digit hash. Failures: "This version has no asset
// list.", "The asset list couldn't be read.", "The asset list couldn't be
// read: \"{name}\" has no proper hash.", check_name's refusal of the index
// id, download_file's message.
Result<AssetIndex> prepare_assets(const VersionDocument& document, DownloadList& downloads);

// Copies every object with a proper hash to target/<its name>, keeping
// copies already there.
// Failures: the unsafe-path refusal of a name, the os text of a copy.
Result<> copy_legacy_assets(const json& index, const std::filesystem::path& target);

// The folder the game gets as its assets: the instance's "resources" for an
// index mapped to resources, assets/virtual/<id> for a virtual one (both
// filled by copy_legacy_assets), else the shared assets folder.
Result<std::filesystem::path> prepare_assets_folder(std::string_view instance_id,
                                                    const AssetIndex& index);

}  // namespace cv::mc
