#pragma once
// Which CurseForge file of a project goes into an instance: a pinned file as
// it is, else the newest full release on the first page of the project's
// files for the instance's Minecraft version (and, for mods, its loader),
// else the newest file. Blocks the calling task for one request; no locks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mods/version_choice.hpp"

namespace cv::mods {

// CurseForge's "modLoaderType" for a loader; none for vanilla, unknown
// loaders and other letter case.
std::optional<std::string> curseforge_loader_code(std::string_view loader);

// Newest "fileDate" first; a missing date last.
bool curseforge_file_order(const json& a, const json& b);

// The "modId"s of the required (relationType 3) items, in order, repeats kept.
std::vector<std::string> required_curseforge_dependencies(const json& dependencies);

// project: a CurseForge mod id that passed check_project_id.
// Failures: "That version id isn't valid.", "CurseForge doesn't have that
// file.", "Nothing for Minecraft {} yet.", "{}'s author only allows downloads
// from the CurseForge website.", and those of curseforge_get.
Result<VersionChoice> pick_curseforge_file(std::string_view key, std::string_view project,
                                           std::string_view kind, std::string_view minecraft,
                                           std::string_view loader,
                                           const std::optional<std::string>& file);

}  // namespace cv::mods
