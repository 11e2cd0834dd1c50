/*
 * Keeps the activities of the games being shown, newest last, and sends on the last one. Both
 * changes to the list send while still holding its mutex, so activities are handed over in the
 * order the list changed.
 */
#include "discord/presence.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "discord/writer.hpp"
#include "mc/loaders.hpp"

namespace cv::discord {
namespace {

struct PresenceEntries {
  std::mutex mutex;
  std::vector<PresenceEntry> list;
};

PresenceEntries& presence_entries() {
  // Never freed, so a thread still running at exit can't meet a destroyed mutex.
  static auto* entries = new PresenceEntries;
  return *entries;
}

std::size_t remove_entries(std::vector<PresenceEntry>& list, std::string_view id) {
  return std::erase_if(list, [&](const PresenceEntry& e) { return e.id == id; });
}

}  // namespace

std::string presence_state_text(const mc::Instance& instance) {
  return std::string(mc::loader_display_name(instance.loader)) + " " + instance.version;
}

void show_game_presence(PresenceEntry entry) {
  auto& entries = presence_entries();
  std::lock_guard lock(entries.mutex);
  remove_entries(entries.list, entry.id);
  entries.list.push_back(std::move(entry));
  send_discord_activity(entries.list.back().activity);
}

std::optional<json> end_game_presence(std::string_view id) {
  auto& entries = presence_entries();
  std::lock_guard lock(entries.mutex);
  if (remove_entries(entries.list, id) == 0) return std::nullopt;
  // With A shown before B, ending B brings A back, and ending A sends B's again.
  json activity = entries.list.empty() ? json(nullptr) : entries.list.back().activity;
  send_discord_activity(activity);
  return activity;
}

}  // namespace cv::discord
