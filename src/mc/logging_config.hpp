#pragma once
// The logger configuration a version names ("logging"."client"), shared
// under assets/log_configs. Pure; no locks.
#include <optional>
#include <string>

#include "base/result.hpp"
#include "mc/game_download.hpp"
#include "mc/version_document.hpp"

namespace cv::mc {

// Adds the configuration's download and answers the game's argument with
// "${path}" filled in; nothing when the version names no configuration.
// Failure: check_name's refusal of the configuration's id.
Result<std::optional<std::string>> prepare_logging_config(const VersionDocument& document,
                                                          DownloadList& downloads);

}  // namespace cv::mc
