#pragma once
// The look preset commands. Synchronous: they run on the dispatching thread
// (file work only, nothing sent anywhere).
#include <string>

#include "base/json_records.hpp"
#include "base/records.hpp"
#include "base/result.hpp"

namespace cv::presets {

// Every preset with its picture, in save order; "[]" for an unreadable list.
Result<ordered_json> presets_list();

// Appends a preset of the skin (a PNG data URL, else none), the variant
// ("slim", else "classic") and the look. A list file that exists but doesn't
// read is moved aside to "presets.json.unreadable" first. Failures: "You have
// 24 presets. Delete one to make room.", the skin's, the file system's.
Result<ordered_json> preset_save(std::string name, std::string skin, std::string variant,
                                 Look look);

// Takes the preset out of the list and deletes its picture: only
// "preset-skins/{id}.png", whatever else the file names. An unknown id
// changes nothing. Failure: the file system's.
Result<> preset_delete(std::string id);

}  // namespace cv::presets
