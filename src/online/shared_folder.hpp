#pragma once
// The folder shared with the in-game client mod ($HOME/.corvane) before a
// file is written into it. Blocking (one mkdir); no lock.
#include "base/result.hpp"

namespace cv::online {

// Makes the folder owner-only (0700) when it is missing, since it holds the
// service token; a folder that exists keeps its mode. Failure: the file
// system's description.
Result<> make_shared_folder();

}  // namespace cv::online
