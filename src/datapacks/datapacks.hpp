#pragma once
// The data packs of an instance's worlds: each a zip archive or a folder in
// "saves/<world>/datapacks", switched off by ".disabled" after its name, and
// named by "<world>/<pack>". No metadata is read from the packs.
// Pure except datapack_path, which reads "instance.json" (through game_dir).
#include <filesystem>
#include <string_view>

#include "installed/listing.hpp"
#include "base/result.hpp"

namespace cv::datapacks {

// game_dir / "saves" / world / "datapacks" / pack for the id "world/pack";
// whether it exists is not tested.
// Failures, first one wins: "Unknown data pack." (no "/"), game_dir's,
// check_file_name's for the world, then for the pack (a second "/" lands there).
Result<std::filesystem::path> datapack_path(std::string_view instance, std::string_view id);

// The content-list item of one pack: kind "datapack", off when its name ends
// in ".disabled", titled by its name without trailing ".disabled"s and then
// ".zip"s, described as "In <world>".
installed::InstalledItem datapack_item(std::string_view world, std::string_view pack);

}  // namespace cv::datapacks
