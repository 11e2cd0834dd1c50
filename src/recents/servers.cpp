#include "recents/servers.hpp"

#include <fstream>
#include <iterator>

#include "mc/instance.hpp"
#include "base/words.hpp"
#include "recents/nbt.hpp"

namespace cv::recents {
namespace {

const std::string* string_member(const json& item, std::string_view key) {
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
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
  auto root = read_nbt_file(data);
  if (!root) return {};
  auto servers = root->find("servers");
  if (servers == root->end() || !servers->is_array()) return {};
  std::vector<ServerEntry> entries;
  for (const auto& item : *servers) {
    if (entries.size() == kMostServers) break;
    if (auto entry = server_entry_from_nbt(item)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<ServerEntry> read_server_list(std::string_view instance) {
  auto game = mc::game_dir(instance);
  if (!game) return {};
  auto data = read_whole_file(*game / "servers.dat");
  if (!data) return {};
  return server_list_from_bytes(*data);
}

}  // namespace cv::recents
