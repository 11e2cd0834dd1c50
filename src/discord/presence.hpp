#pragma once
// The Discord activity of each running game, in start order, behind its own
// mutex (held for one change and the hand-over to the writer, which only
// starts a thread). The last entry's activity is the one Discord shows.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_records.hpp"
#include "mc/instance.hpp"

namespace cv::discord {

struct PresenceEntry {
  std::string id;  // the instance id
  json activity;
};

// The loader's display name, a space and the Minecraft version: "Fabric 1.21.1".
std::string presence_state_text(const mc::Instance& instance);

// Session start: replaces the entries of entry.id by entry at the end of the
// list and hands its activity to the writer.
void show_game_presence(PresenceEntry entry);

// Game exit: removes the entries of id. When one was removed, hands the
// writer the activity of the last remaining entry, or null when none remains,
// and answers it; nothing is sent (and none answered) when id had no entry.
std::optional<json> end_game_presence(std::string_view id);

}  // namespace cv::discord
