/*
 * Each instance is a folder under "instances" holding one JSON record, and the folder's name, not
 * the id stored in the record, decides which instance it is. Loading and scanning both overwrite
 * the stored id with that name. An update runs load, change and save under one file lock; a plain
 * load or save takes no lock here. The start-up cleanup walks the same folders and removes the
 * ones a creation never finished.
 */
#include "mc/instance_store.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/running_games.hpp"

namespace cv::mc {
namespace {

constexpr const char* kRecordFile = "instance.json";

std::uint64_t newest(const Instance& instance) {
  return std::max(instance.created, instance.last_played);
}

// True when the tree below folder holds no file, link or anything else but
// folders, so removing it loses nothing.
bool only_empty_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // A link to a folder reports as a link here, so it keeps the tree; a failed status reads as no
    // type and does the same.
    if (it->symlink_status(type_ec).type() != std::filesystem::file_type::directory) return false;
  }
  // An error ends the walk early and answers false, so a tree that could not be read in full is
  // kept.
  return !ec;
}

}  // namespace

Result<Instance> load_instance(std::string_view id) {
  auto dir = instance_dir(id);
  if (!dir) return std::unexpected(dir.error());
  auto record = read_json_file_as<Instance>(*dir / kRecordFile);
  if (!record) return fail("That instance no longer exists.");
  record->id = std::string(id);
  return std::move(*record);
}

Result<> save_instance(const Instance& instance) {
  auto dir = instance_dir(instance.id);
  if (!dir) return std::unexpected(dir.error());
  return write_json_file(*dir / kRecordFile, record_to_json(instance));
}

Result<Instance> update_instance(std::string_view id, const std::function<void(Instance&)>& change) {
  auto dir = instance_dir(id);
  if (!dir) return std::unexpected(dir.error());
  // Taken before the read, so the record handed to change is the one the last lock holder wrote.
  auto lock = lock_state_file(*dir / kRecordFile);
  auto record = load_instance(id);
  if (!record) return record;
  change(*record);
  // The change may have touched the id, and save_instance picks the folder from it; without this
  // the write could land in another instance.
  record->id = std::string(id);
  if (auto saved = save_instance(*record); !saved) return std::unexpected(saved.error());
  return record;
}

std::vector<ScannedInstance> scan_instances() {
  auto running = running_ids();
  std::vector<ScannedInstance> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir() / "instances", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    auto record = read_json_file_as<Instance>(it->path() / kRecordFile);
    if (!record) continue;
    record->id = utf8_lossy(it->path().filename().native());
    bool on = std::find(running.begin(), running.end(), record->id) != running.end();
    found.push_back({std::move(*record), on});
  }
  // An instance created at 100 and never played sorts below one created at 50 and played at 200.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return newest(a.instance) > newest(b.instance);
  });
  return found;
}

void reclaim_unfinished_instances() {
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir() / "instances", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto& folder = it->path();
    std::error_code entry_ec;
    if (it->symlink_status(entry_ec).type() != std::filesystem::file_type::directory) continue;
    // Any entry of that name counts, even a dangling link or a record that doesn't parse, so a
    // damaged instance is not taken for an unfinished one.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / kRecordFile, entry_ec)))
      continue;
    if (only_empty_folders(folder)) std::filesystem::remove_all(folder, entry_ec);
  }
}

}  // namespace cv::mc
