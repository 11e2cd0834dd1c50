#pragma once
// Taking the data folder at start: the lock that keeps a second launcher
// out, then the clean-up of what a killed process left: temporary files,
// instance folders whose creation or modpack install never finished, restore
// folders, backups and install downloads never finished, claimed modpack
// files and launcher updates never installed. Each kind is swept by the
// module that writes it. Blocking file work; call once, first thing, before
// any command runs.
#include "base/result.hpp"

namespace cv::app {

// Failure: the sentence of lock_data_folder; nothing is cleaned then.
Result<> take_data_folder();

}  // namespace cv::app
