#pragma once
// Which catalogue version of a project an instance takes: the first full
// release fitting its Minecraft version and loaders (else the first version),
// or a version the player pinned; its primary file and the projects it
// requires. Blocks the calling task (catalogue requests, one at a time); no
// locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::mods {

struct VersionChoice {
  std::string id;
  std::string version_number;
  std::string url;
  std::string file_name;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::vector<std::string> dependencies;  // project ids, in order, duplicates kept
};

// project: an id or slug that passed check_project_id. An empty Minecraft
// version puts no version filter on the list.
// Failures: "That version id isn't valid.", "That version belongs to another
// project.", "That project has no files yet.", "Nothing for Minecraft {} with
// {} yet." (mods), "Nothing for Minecraft {} yet.", "That version has no
// file.", and those of modrinth_get.
Result<VersionChoice> pick_modrinth_version(std::string_view project, std::string_view kind,
                                            std::string_view mc_version, std::string_view loader,
                                            const std::optional<std::string>& pinned);

// The version number a mod would install now; nothing when the catalogue has
// no fitting version yet. "curseforge" asks pick_curseforge_file with the
// build's key. Failures: kCurseForgeUnavailable for "curseforge" without a
// key, check_project_id's, and the file or version choice's others.
Result<std::optional<std::string>> version_available_now(std::string_view source,
                                                         std::string_view project,
                                                         std::string_view mc_version,
                                                         std::string_view loader);

}  // namespace cv::mods
