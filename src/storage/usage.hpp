#pragma once
// How much disk the launcher uses: each instance's folders, the shared game
// files, and the installed versions no instance needs. Everything is measured
// anew on each call. Blocking file-system walks on the calling task; no locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "mc/instance.hpp"

namespace cv::storage {

struct InstanceUsage {
  std::string id;
  std::string name;
  std::uint64_t total = 0;        // the instance folder
  std::uint64_t mods = 0;         // "mods", "resourcepacks" and "shaderpacks"
  std::uint64_t worlds = 0;       // "saves"
  std::uint64_t backups = 0;      // the instance folder's "backups"
  std::uint64_t screenshots = 0;  // "screenshots" and "replays"
  std::uint64_t logs = 0;         // "logs" and "crash-reports"
};

struct StorageUsage {
  std::vector<InstanceUsage> instances;  // largest total first
  std::uint64_t versions = 0;
  std::uint64_t libraries = 0;
  std::uint64_t assets = 0;
  std::uint64_t java = 0;  // "runtime"
  std::uint64_t cache = 0;
  std::uint64_t logs = 0;           // every instance's log folders, "latest.log" included
  std::vector<std::string> unused;  // version folder names, in listing order
  std::uint64_t unusedSize = 0;
};

// The bytes of a file, or of every file below a folder. A link counts 0 and
// is never entered, so a link to a large tree or a loop adds nothing; what
// can't be read counts 0. Folders themselves add nothing. The walk keeps its
// own stack, so no depth of folders can exhaust the thread's.
std::uint64_t dir_size(const std::filesystem::path& path);

// dir_size of root and, from the same walk, of each of parts, which must not
// lie inside one another; a part outside root is walked on its own.
struct Sizes {
  std::uint64_t total = 0;
  std::vector<std::uint64_t> parts;  // in the order of parts
};
Sizes dir_sizes(const std::filesystem::path& root, const std::vector<std::filesystem::path>& parts);

// Nothing when instance_dir or game_dir refuses the id. One walk of the
// instance folder gives every figure (and one more of a development
// project's folders, which lie elsewhere).
std::optional<InstanceUsage> instance_usage(const mc::Instance& instance);

// The folders of "versions" that no instance names, by its version or
// profile, or through the "inheritsFrom" of the version file so named (one
// level). Only names that pass check_name are looked up as files. Listing order.
std::vector<std::filesystem::path> unused_versions(const std::vector<mc::Instance>& instances);

// Each instance's "logs" then "crash-reports" folder, where it is a folder
// (a link to one counts); instances game_dir refuses are skipped.
std::vector<std::filesystem::path> log_folders(const std::vector<mc::Instance>& instances);

// The whole report; never fails.
StorageUsage measure_storage();

}  // namespace cv::storage

CV_RECORD(cv::storage::InstanceUsage, id, name, total, mods, worlds, backups, screenshots, logs)
CV_RECORD(cv::storage::StorageUsage, instances, versions, libraries, assets, java, cache, logs,
          unused, unusedSize)
