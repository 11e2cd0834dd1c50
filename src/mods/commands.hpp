#pragma once
// The mod catalogue's commands, as the command table calls them. Each blocks
// its task (catalogue requests, downloads, jar reads).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "mods/search.hpp"

namespace cv::mods {

// search_mods is the command itself (mods/search.hpp).

// install_project with the page's arguments; version missing or null pins none.
Result<std::vector<std::string>> install_mod(const std::string& instance, const std::string& source,
                                             const std::string& project, const std::string& kind,
                                             const std::string& title, const std::string& icon,
                                             const std::optional<std::string>& version);

}  // namespace cv::mods
