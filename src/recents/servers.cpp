#include "recents/servers.hpp"

#include "base/regular_file.hpp"
#include "base/words.hpp"
#include "mc/instance.hpp"
#include "recents/nbt.hpp"

namespace cv::recents {
namespace {

const std::string* string_member(const json& item, std::string_view key) {
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<ServerEntry> server_entry_from_nbt(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const std::string* ip = string_member(item, "ip");
  if (!ip) return std::nullopt;
  ServerEntry entry;
  entry.address = std::string(trim_space(*ip));
  if (entry.address.empty()) return std::nullopt;
  const std::string* name = string_member(item, "name");
  entry.name = name && !trim_space(*name).empty() ? *name : entry.address;
  // The icon goes into an attribute of the page: no quote may end it early.
  const std::string* icon = string_member(item, "icon");
  if (icon && icon->size() <= kLargestIcon && icon->find('"') == std::string::npos)
    entry.icon = "data:image/png;base64," + *icon;
  return entry;
}

std::vector<ServerEntry> server_list_from_bytes(std::string_view data) {
  auto at = nbt_root_payload(data);
  if (!at) return {};
  // Only the items of "servers" up to the last one kept are built; the rest
  // of the file is walked past, so that damage anywhere still shows.
  std::vector<ServerEntry> entries;
  bool whole = walk_nbt_compound(data, *at, [&](std::uint8_t type, std::string name) {
    if (name != "servers") return skip_nbt_tag(data, *at, type, 1);
    entries.clear();  // a repeated member replaces the earlier one
    if (type != kTagList) return skip_nbt_tag(data, *at, type, 1);
    return walk_nbt_list(data, *at, [&](std::uint8_t item_type, std::uint64_t) {
      if (entries.size() == kMostServers) return skip_nbt_tag(data, *at, item_type, 2);
      std::uint64_t budget = kMostNbtValues;
      auto item = read_nbt_tag(data, *at, item_type, 2, budget);
      if (!item) return false;
      if (auto entry = server_entry_from_nbt(*item)) entries.push_back(std::move(*entry));
      return true;
    });
  });
  if (!whole) return {};
  return entries;
}

std::vector<ServerEntry> read_server_list(std::string_view instance) {
  auto game = mc::game_dir(instance);
  if (!game) return {};
  // A FIFO in the file's place reads as nothing instead of holding the task.
  auto data = read_regular_file(*game / "servers.dat", kLargestServerList);
  if (!data) return {};
  return server_list_from_bytes(*data);
}

}  // namespace cv::recents
