#include "storage/commands.hpp"

#include <sys/stat.h>

#include "files/listing.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"
#include "platform/trash.hpp"
#include "storage/usage.hpp"

namespace cv::storage {
namespace {

namespace fs = std::filesystem;

// Every entry of each folder, the folders themselves staying. A folder that
// is a link is not entered: what it leads to may lie outside the data folder.
// An entry that is a link is one item, and the Trash takes the link itself.
std::vector<fs::path> entries_of(const std::vector<fs::path>& folders, std::string_view keep = {}) {
  std::vector<fs::path> items;
  for (const auto& folder : folders) {
    struct stat own {};
    if (::lstat(folder.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) continue;
    files::for_each_entry(folder, [&](std::string_view name, const struct stat&) {
      if (keep.empty() || name != keep) items.push_back(folder / std::string(name));
    });
  }
  return items;
}

// Said for an instance's job and for a new pack's install alike, which has
// no instance yet.
constexpr std::string_view kGettingReady = "Something is still under way. Clean up once it's done.";

bool any_getting_ready() { return !mc::getting_ready_ids().empty(); }

// A job that begins while the items go stops the clean-up there: what it
// needs may be among the rest.
std::uint64_t trash_each(const std::vector<fs::path>& items) {
  std::uint64_t moved = 0;
  for (const auto& item : items) {
    if (any_getting_ready()) break;
    // Measured before it goes: afterwards it is in the Trash.
    std::uint64_t size = dir_size(item);
    if (platform::move_to_recycle_bin(item)) moved += size;
  }
  return moved;
}

}  // namespace

Result<json> storage_usage() {
  // The report is a free-form value: its objects list their keys in byte order.
  return json(write_value(measure_storage()));
}

Result<std::uint64_t> storage_clean(std::string what) {
  std::vector<mc::Instance> instances;
  for (auto& scanned : mc::scan_instances()) instances.push_back(std::move(scanned.instance));
  bool running = false;
  for (const auto& instance : instances)
    if (mc::is_running(instance.id)) {
      running = true;
      break;
    }
  // The cache holds nothing a running game reads, so it alone is cleared then.
  if (running && what != "cache") return fail("Close Minecraft first.");
  if (what != "logs" && what != "cache" && what != "versions")
    return fail("Nothing to clear there.");
  // A job getting an instance ready uses what each clean-up takes: a version
  // it installs before the record names it, the archive of a pack it unpacks
  // or the installer it runs from the cache, the output log a launch opens
  // before its game is listed.
  if (any_getting_ready()) return fail(std::string(kGettingReady));
  if (what == "logs") return trash_each(entries_of(log_folders(instances), "latest.log"));
  if (what == "cache") return trash_each(entries_of({cache_dir()}));
  return trash_each(unused_versions(instances));
}

}  // namespace cv::storage
