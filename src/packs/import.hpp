#pragma once
// A ".mrpack" the page sends as bytes, installed as a new instance: the bytes
// go to a file of the modpack cache claimed for this import alone, which is
// removed once the install has ended. Blocks the calling task; no locks.
#include "base/json_records.hpp"
#include "base/records.hpp"
#include "base/result.hpp"

namespace cv::packs {

// Failures: the system's text for the cache file, install_mrpack_file's.
Result<ordered_json> import_mrpack(PackUpload upload);

}  // namespace cv::packs
