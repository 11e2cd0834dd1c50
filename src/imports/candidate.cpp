/*
 * Decides whether a folder may be offered for import, builds its candidate with mod and world
 * counts, and flags candidates some instance was already made from. The folder test belongs first,
 * since counting takes any path and merely finds nothing where the folders are absent. Marking
 * comes last, on the finished list, because it compares the path text that counting stored.
 */
#include "imports/candidate.hpp"

#include <algorithm>
#include <set>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "content/kinds.hpp"
#include "files/browser.hpp"
#include "mc/instance_store.hpp"

namespace cv::imports {
namespace {

namespace fs = std::filesystem;

std::size_t component_count(const fs::path& path) {
  std::size_t count = 0;
  // The root counts as one component: "/home/games" gives "/", "home" and "games", so 3, while
  // "/home" gives 2. A trailing separator yields an empty part, which is skipped.
  for (const auto& part : path)
    if (!part.empty()) ++count;
  return count;
}

// Component by component, after both sides have their links resolved.
bool has_entry(const fs::path& folder, const char* name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder / name, ec));
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

bool is_game_folder(const fs::path& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return false;
  if (component_count(path) < 3) return false;
  if (files::resolved_inside(data_dir(), path)) return false;
  for (const char* name : {"options.txt", "saves", "mods"})
    if (has_entry(path, name)) return true;
  return false;
}

ImportCandidate count_mods_worlds(const fs::path& folder, std::string name, std::string from,
                                  std::string version, std::string loader,
                                  std::string loader_version) {
  ImportCandidate candidate{path_text(folder), std::move(name),           std::move(from),
                            std::move(version), std::move(loader), std::move(loader_version)};
  std::error_code ec;
  // A missing or unlistable folder sets ec and leaves the count at 0; an error midway keeps what
  // was counted.
  for (fs::directory_iterator it(folder / "mods", ec), end; !ec && it != end; it.increment(ec))
    if (std::string name = utf8_lossy(it->path().filename().native());
        content::is_content_file("mod", name) && !name.ends_with(content::kDisabledSuffix))
      ++candidate.mods;
  for (fs::directory_iterator it(folder / "saves", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code level_ec;
    // Links are followed, so a linked "level.dat" counts and a dangling one doesn't.
    auto level = fs::status(it->path() / "level.dat", level_ec);
    if (fs::exists(level) && !fs::is_directory(level)) ++candidate.worlds;
  }
  return candidate;
}

void mark_imported(std::vector<ImportCandidate>& candidates) {
  // Gathered once, so the instances are scanned a single time however many candidates there are.
  std::set<std::string> origins;
  for (const auto& scanned : mc::scan_instances())
    if (!scanned.instance.origin.empty()) origins.insert(lower_text(scanned.instance.origin));
  for (auto& candidate : candidates) candidate.imported = origins.contains(lower_text(candidate.path));
}

}  // namespace cv::imports
