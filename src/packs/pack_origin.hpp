#pragma once
// "pack.json" in an instance's folder: which catalogue modpack, and which
// version of it, the instance was made from, and the paths that version
// brought. Blocking file work on the calling thread; no locks (the file is
// replaced whole, so a reader sees the old record or the new one).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "packs/pack_contents.hpp"

namespace cv::packs {

struct PackOrigin {
  std::string project;
  std::string version_id;
  std::string version;  // the version number shown to the player
  std::string name;     // the pack's own name
  std::vector<std::string> files;
};

// Nothing when the file is missing, unreadable, malformed, has a key twice
// or a value of the wrong type; missing keys read empty.
std::optional<PackOrigin> read_pack_origin(const std::filesystem::path& path);

// The instance's "pack.json" from the four texts and the contents' name and
// file paths. A failed write is not reported: the old file stays.
void write_pack_origin(std::string_view instance_id, std::string_view project,
                       std::string_view version_id, std::string_view version,
                       const PackContents& contents);

}  // namespace cv::packs

CV_RECORD(cv::packs::PackOrigin, project, version_id, version, name, files)
