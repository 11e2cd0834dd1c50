#pragma once
// Moving an instance to another Minecraft version: a new instance on the
// target with the old one's loader (at its newest build there) and memory,
// the game folder copied without its mods, the unknown mods copied in
// switched off, the ready ones installed anew and the missing ones put on the
// waiting list. The old instance is only read. Blocks its task (the copy on
// the blocking pool); holds the old instance's mark from before its record is
// read until the unknown mods are copied, so no job or game of it changes
// what is read, and lets go before the downloads.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/instance.hpp"

namespace cv::moving {

struct MoveResult {
  mc::Instance instance;
  std::vector<std::string> failed;  // titles of ready mods whose install failed
  std::uint64_t waiting = 0;
};

// "{old name up to its first " (", at most 36 characters} ({target})".
std::string moved_name(std::string_view old_name, std::string_view target);

}  // namespace cv::moving

CV_RECORD(cv::moving::MoveResult, instance, failed, waiting)
