/*
 * Lists the instances' screenshots and acts on one of them. The listing walks each instance's
 * folder and sorts at the end; the other three first have screenshot_path check the names and give
 * a path, return its error unchanged, and only then hand the path to the desktop.
 */
#include "shots/commands.hpp"

#include <algorithm>

#include "files/listing.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "platform/opener.hpp"
#include "platform/trash.hpp"
#include "shots/screenshots.hpp"

namespace cv::shots {

Result<std::vector<ScreenshotEntry>> list_screenshots() {
  std::vector<ScreenshotEntry> found;
  for (const auto& scanned : mc::scan_instances()) {
    const mc::Instance& instance = scanned.instance;
    auto game = mc::game_dir(instance.id);
    if (!game) continue;
    // Sizes and times come with the listing: one lookup per file, no file opened.
    files::for_each_entry(*game / "screenshots", [&](std::string_view name, const struct stat& own) {
      std::string file = utf8_lossy(name);
      if (!is_screenshot_name(file)) return;
      found.push_back({instance.id, instance.name, std::move(file),
                       files::unix_seconds(own.st_mtim), static_cast<std::uint64_t>(own.st_size)});
    });
  }
  // Stable, so times 10, 30, 30 become 30, 30, 10 with the two 30s in the order found.
  std::ranges::stable_sort(found, std::ranges::greater{}, &ScreenshotEntry::modified);
  return found;
}

Result<> delete_screenshot(std::string instance, std::string file) {
  // The entry itself goes, a link as a link: the Trash never follows it.
  auto path = screenshot_path(instance, file, ShotUse::entry);
  if (!path) return std::unexpected(path.error());
  return platform::move_to_recycle_bin(*path);
}

Result<> open_screenshot(std::string instance, std::string file) {
  // The default use, picture: a link is resolved and must stay in the folder, since the file's
  // content gets opened.
  auto path = screenshot_path(instance, file);
  if (!path) return std::unexpected(path.error());
  (void)platform::opener().open(path->string());
  return {};
}

Result<> reveal_screenshot(std::string instance, std::string file) {
  // As an entry, so a link is shown where it lies, not at its target.
  auto path = screenshot_path(instance, file, ShotUse::entry);
  if (!path) return std::unexpected(path.error());
  platform::reveal_in_explorer(*path);
  return {};
}

}  // namespace cv::shots
