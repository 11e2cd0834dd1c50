#pragma once
// The modpack commands as the command table calls them: install_modpack,
// pack_status, pack_update, export_mrpack and import_mrpack. Each blocks its
// task (catalogue requests, downloads, archive work).
#include <string>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "packs/export.hpp"
#include "packs/import.hpp"
#include "packs/update.hpp"

namespace cv::packs {

// install_catalogue_modpack's result as {"instance", "skipped"}.
Result<ordered_json> install_modpack(const std::string& source, const std::string& project,
                                     const std::string& title);

// pack_status, pack_update, export_mrpack and import_mrpack are the commands
// themselves.

}  // namespace cv::packs
