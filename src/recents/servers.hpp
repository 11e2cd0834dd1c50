#pragma once
// The first servers of the game's own server list, "servers.dat" in an
// instance's game directory. Damage anywhere in the file gives no servers.
// Icons reach the page only as PNG data URLs of bounded size. Blocking file
// read; no locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::recents {

inline constexpr std::size_t kMostServers = 6;
inline constexpr std::size_t kLargestIcon = 63'999;
// A list of thousands of servers with icons stays far below it.
inline constexpr std::uint64_t kLargestServerList = 64ull << 20;

struct ServerEntry {
  std::string name;
  std::string address;
  std::string icon;  // "data:image/png;base64,..." or empty
};

// One item of the file's "servers" list; none without a usable "ip".
std::optional<ServerEntry> server_entry_from_nbt(const json& item);

// The first kMostServers usable entries of the file's bytes.
std::vector<ServerEntry> server_list_from_bytes(std::string_view data);

// Empty when anything is missing or unreadable, the file is no regular file
// (links followed) or larger than kLargestServerList.
std::vector<ServerEntry> read_server_list(std::string_view instance);

}  // namespace cv::recents

CV_RECORD(cv::recents::ServerEntry, name, address, icon)
