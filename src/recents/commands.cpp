/*
 * Fills one reply from two independent reads, keeping scan_worlds's order and only its first
 * kMostWorlds entries.
 */
#include "recents/commands.hpp"

namespace cv::recents {

Result<RecentsReply> recents(std::string instance) {
  RecentsReply reply;
  if (auto found = worlds::scan_worlds(instance)) {
    reply.worlds = std::move(*found);
    if (reply.worlds.size() > kMostWorlds) reply.worlds.resize(kMostWorlds);
  }
  reply.servers = read_server_list(instance);
  return reply;
}

}  // namespace cv::recents
