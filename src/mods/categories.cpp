/*
 * Picks category names out of the JSON lists in catalogue answers, which come either as plain
 * strings or as objects with a "name". Only the reader of plain strings compares them with the
 * known list; read_name_list takes names as they are. Both give an empty list for anything but an
 * array and skip elements of the wrong type.
 */
#include "mods/categories.hpp"

#include <algorithm>

namespace cv::mods {

// The size is written here and in the header. With fewer names than 52 the rest would be empty
// views, and an empty string would then count as known.
const std::array<std::string_view, 52> known_categories{
    "adventure",   "cursed",       "decoration",     "economy",      "equipment",
    "food",        "game-mechanics", "library",      "magic",        "management",
    "minigame",    "mobs",         "optimization",   "social",       "storage",
    "technology",  "transportation", "utility",      "worldgen",     "audio",
    "blocks",      "combat",       "core-shaders",   "entities",     "environment",
    "fonts",       "gui",          "items",          "locale",       "models",
    "realistic",   "simplistic",   "themed",         "tweaks",       "vanilla-like",
    "atmosphere",  "bloom",        "cartoon",        "colored-lighting", "fantasy",
    "foliage",     "path-tracing", "pbr",            "potato",       "reflections",
    "screenshot",  "semi-realistic", "shadows",      "challenging",  "kitchen-sink",
    "lightweight", "quests"};

std::vector<std::string> filter_known_categories(const json& items,
                                                 std::optional<std::size_t> limit) {
  std::vector<std::string> out;
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    // The limit counts names kept, not items seen: with limit 2, ["fabric", "magic", 7, "mobs",
    // "food"] gives magic and mobs. A limit of 0 gives none.
    if (limit && out.size() >= *limit) break;
    if (!item.is_string()) continue;
    const auto& name = item.get_ref<const std::string&>();
    if (std::ranges::find(known_categories, name) != known_categories.end()) out.push_back(name);
  }
  return out;
}

std::vector<std::string> read_name_list(const json& items, std::size_t limit) {
  std::vector<std::string> out;
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    if (out.size() >= limit) break;
    if (!item.is_object()) continue;
    auto name = item.find("name");
    if (name != item.end() && name->is_string()) out.push_back(name->get<std::string>());
  }
  return out;
}

}  // namespace cv::mods
