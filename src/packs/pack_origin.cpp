/*
 * Turns the instance's pack record on disk into a PackOrigin and back, both ways through the one
 * field list given to CV_RECORD.
 */
#include "packs/pack_origin.hpp"

#include "base/state_files.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"

namespace cv::packs {

std::optional<PackOrigin> read_pack_origin(const std::filesystem::path& path) {
  return read_json_file_as<PackOrigin>(path);
}

void write_pack_origin(std::string_view instance_id, std::string_view project,
                       std::string_view version_id, std::string_view version,
                       const PackContents& contents) {
  auto folder = instance_dir(instance_id);
  if (!folder) return;
  // Filled by position, so the order must stay that of PackOrigin's fields: the first four are all
  // strings, and a swap would still compile.
  PackOrigin origin{std::string(project), std::string(version_id), std::string(version),
                    contents.name, {}};
  origin.files.reserve(contents.files.size());
  for (const auto& file : contents.files) origin.files.push_back(file.path);
  (void)write_json_file(*folder / "pack.json", write_value(origin));
}

}  // namespace cv::packs
