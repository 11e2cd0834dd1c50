#pragma once
// The "jump back in" list of an instance: its newest worlds and the first
// servers of its server list, for one-click play.
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "recents/servers.hpp"
#include "worlds/worlds.hpp"

namespace cv::recents {

inline constexpr std::size_t kMostWorlds = 6;

struct RecentsReply {
  std::vector<worlds::WorldEntry> worlds;
  std::vector<ServerEntry> servers;
};

// `recents`: never fails; what cannot be read leaves its list empty.
Result<RecentsReply> recents(std::string instance);

}  // namespace cv::recents

CV_RECORD(cv::recents::RecentsReply, worlds, servers)
