#pragma once
// The self-update commands, as the command table names them: update_check
// finds and downloads a newer launcher (sending "update" events) and keeps it
// waiting in memory; update_install starts it and ends the process.
// update_check blocks on the network (run it on the task pool).
#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::update {

// Null, or {version, notes} of the update waiting.
Result<ordered_json> update_check();

// Fails, or starts the installer and ends the process.
Result<> update_install();

}  // namespace cv::update
