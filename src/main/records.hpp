#pragma once
// Shared records that travel between subsystems and to the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/json_records.hpp"
#include "mc/instance.hpp"

namespace cv {

// The answer of every modpack install.
struct PackInstallResult {
  Instance instance;
  std::vector<std::string> skipped;
};
ordered_json pack_install_result_to_json(const PackInstallResult& result);

// The cosmetics a player wears: an item id per slot, none when nothing is
// worn there. Read from an object (missing keys and null are none) or from
// an array of up to three items, cape, wings and head in that order.
struct Look {
  std::optional<std::string> cape;
  std::optional<std::string> wings;
  std::optional<std::string> head;
};

// A mod named by a crash explanation or a pre-launch check: its file name in
// the game directory's "mods" folder and its display name.
struct ModRef {
  std::string file;
  std::string name;
};

// The quick-play target of a launch.
struct Quick {
  std::optional<std::string> world;
  std::optional<std::string> server;
};

}  // namespace cv

CV_RECORD(cv::Look, cape, wings, head)

// The array form beside the object form.
template <>
cv::Result<cv::Look> cv::read_value<cv::Look>(const cv::json& value);
CV_RECORD(cv::ModRef, file, name)
CV_RECORD(cv::Quick, world, server)
