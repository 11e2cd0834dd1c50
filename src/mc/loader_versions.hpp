#pragma once
// The versions each mod loader offers for one Minecraft version, as the texts
// install_version later puts into addresses and ids. loader_versions blocks
// on the network (run it inside a command task); the rest is pure. No locks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cv::mc {

// "1.21" -> "21.0.", "1.21.4" -> "21.4."; anything not starting "1." -> "{version}.".
std::string neoforge_version_prefix(std::string_view mc_version);

// The runs of ASCII digits, each as an unsigned 64-bit number (0 when too large).
std::vector<std::uint64_t> version_numbers(std::string_view text);

// Highest numeric parts first; equal parts keep their order.
void sort_versions_descending(std::vector<std::string>& versions);

// The lists of the loaders table's Fabric, Quilt, Forge and NeoForge; any
// other loader gives an empty list without a request. Failures: check_name's refusal of the Minecraft version,
// the texts of fetch_json.
Result<std::vector<std::string>> loader_versions(std::string_view loader,
                                                 std::string_view mc_version);

}  // namespace cv::mc
