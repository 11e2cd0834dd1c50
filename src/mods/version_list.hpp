#pragma once
// The command mod_versions: every version of one catalogue project for one
// instance, which fit it and which is installed, and one suggested version
// with the sentence saying why (after a crash that named the mod: the
// release before the installed one). Blocks its task for one catalogue
// request; reads "instance.json"; no locks; stores nothing.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::mods {

struct ModVersion {
  std::string id;
  std::string number;
  std::string name;
  std::string channel;  // "release", "beta", "alpha", or the catalogue's text
  std::string date;
  std::string games;    // games_label of its game versions
  bool fits = false;
  bool installed = false;
};

struct ModVersionList {
  std::vector<ModVersion> versions;  // newest first; at most 60 that do not fit
  std::string suggested;             // a version's id; empty for none
  std::string reason;
};

// Versions past this many that do not fit are left out.
inline constexpr std::size_t kUnfitVersionsShown = 60;

// "1.20 to 1.20.4" from the first and last release ids (snapshots passed
// over when a release is there), one id alone, empty for none. Not sorted.
std::string games_label(const std::vector<std::string>& versions);

// "Minecraft 1.20.1 with Fabric" for mods, "Minecraft 1.20.1" otherwise.
std::string scope_label(std::string_view kind, std::string_view mc, std::string_view loader);

// The cut of versions in their order, the suggestion and its reason.
ModVersionList suggest_version(std::vector<ModVersion> versions, bool crashed,
                               const std::string& label);

// One Modrinth version or CurseForge file as the list shows it.
ModVersion read_modrinth_version(const json& version, std::string_view kind, std::string_view mc,
                                 std::string_view loader, std::string_view current);
ModVersion read_curseforge_version(const json& file, std::string_view kind, std::string_view mc,
                                   std::string_view loader, std::string_view current);

}  // namespace cv::mods

CV_RECORD(cv::mods::ModVersion, id, number, name, channel, date, games, fits, installed)
CV_RECORD(cv::mods::ModVersionList, versions, suggested, reason)
