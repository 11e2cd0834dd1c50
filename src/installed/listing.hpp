#pragma once
// What an instance has installed: every mod archive in "mods" and every entry
// of "resourcepacks" and "shaderpacks", titled, versioned and iconed from the
// ledger first and the files' own metadata second.
//
// Blocking file reads on the calling task. Reads "content.json" without its
// lock (a save replaces it whole) and never writes it; shares only the
// description cache with other work.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"

namespace cv::installed {

struct InstalledItem {
  std::string file;  // as named in its folder, ".disabled" included
  std::string kind;  // "mod", "resourcepack" or "shader"
  bool enabled = true;
  std::string title;
  std::string icon;
  std::string version;
  std::string source;
  std::string project;
  std::string description;
  std::string authors;
};

// Mods, then resource packs, then shader packs, each in folder order, then
// stably sorted by their lower-cased titles byte by byte.
// Failure: game_dir's.
Result<std::vector<InstalledItem>> list_installed(std::string_view instance_id);

}  // namespace cv::installed

CV_RECORD(cv::installed::InstalledItem, file, kind, enabled, title, icon, version, source, project,
          description, authors)
