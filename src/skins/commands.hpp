#pragma once
// The skin commands, as the command table names them: the profile's skin and
// cape on the game's service (blocking requests), the default skins and the
// skin library under the data folder (blocking file work).
#include <string>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"
#include "skins/default_skins.hpp"
#include "skins/library.hpp"
#include "skins/profile.hpp"

namespace cv::skins {

Result<SkinProfile> get_profile();
Result<SkinProfile> upload_skin(SkinUpload upload);
Result<SkinProfile> reset_skin();
Result<SkinProfile> set_cape(std::string id);

// read_default_skins of data_dir()/"versions".
Result<std::vector<SkinEntry>> default_skins();

Result<std::vector<SkinPack>> skin_packs();
Result<std::vector<SkinPack>> add_to_library(LibrarySkin upload);
Result<std::vector<SkinPack>> import_skin_pack(SkinPackUpload upload);
Result<std::vector<SkinPack>> delete_skin_pack(std::string pack);
Result<std::vector<SkinPack>> delete_library_skin(std::string pack, std::string id);

}  // namespace cv::skins
