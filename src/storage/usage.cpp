#include "storage/usage.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "files/listing.hpp"
#include "main/paths.hpp"
#include "main/state_files.hpp"
#include "main/text.hpp"
#include "mc/instance_store.hpp"

namespace cv::storage {
namespace {

namespace fs = std::filesystem;

std::uint64_t sum_sizes(const fs::path& base, std::initializer_list<std::string_view> names) {
  std::uint64_t total = 0;
  for (auto name : names) total += dir_size(base / name);
  return total;
}

bool is_folder_followed(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The "inheritsFrom" text of versions/<name>/<name>.json, if it has one.
std::optional<std::string> inherits_from(const fs::path& versions, const std::string& name) {
  // The name comes from "instance.json": "../x" would read outside "versions".
  if (!check_name(name)) return std::nullopt;
  auto bytes = read_state_bytes(versions / name / (name + ".json"));
  if (!bytes) return std::nullopt;
  auto document = parse_json(*bytes);
  if (!document || !document->is_object()) return std::nullopt;
  auto parent = document->find("inheritsFrom");
  if (parent == document->end() || !parent->is_string()) return std::nullopt;
  return parent->get<std::string>();
}

}  // namespace

std::uint64_t dir_size(const fs::path& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) return 0;
  if (!S_ISDIR(own.st_mode)) return static_cast<std::uint64_t>(own.st_size);
  std::uint64_t total = 0;
  std::vector<std::string> pending{path.native()};
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    files::for_each_entry(folder, [&](std::string_view name, const struct stat& entry) {
      if (S_ISLNK(entry.st_mode)) return;
      if (S_ISDIR(entry.st_mode)) {
        pending.push_back(folder + "/" + std::string(name));
        return;
      }
      total += static_cast<std::uint64_t>(entry.st_size);
    });
  }
  return total;
}

std::optional<InstanceUsage> instance_usage(const Instance& instance) {
  auto folder = instance_dir(instance.id);
  auto game = game_dir(instance.id);
  if (!folder || !game) return std::nullopt;
  InstanceUsage usage;
  usage.id = instance.id;
  usage.name = instance.name;
  usage.total = dir_size(*folder);
  usage.mods = sum_sizes(*game, {"mods", "resourcepacks", "shaderpacks"});
  usage.worlds = dir_size(*game / "saves");
  usage.backups = dir_size(*folder / "backups");
  usage.screenshots = sum_sizes(*game, {"screenshots", "replays"});
  usage.logs = sum_sizes(*game, {"logs", "crash-reports"});
  return usage;
}

std::vector<fs::path> unused_versions(const std::vector<Instance>& instances) {
  const fs::path versions = data_dir() / "versions";
  std::set<std::string, std::less<>> used;
  for (const auto& instance : instances) {
    for (const std::string* name : {&instance.version, &instance.profile}) {
      if (name->empty()) continue;
      used.insert(*name);
      // One level only: the parent's own parent is not kept for it.
      if (auto parent = inherits_from(versions, *name)) used.insert(std::move(*parent));
    }
  }
  std::vector<fs::path> unused;
  files::for_each_entry(versions, [&](std::string_view name, const struct stat& own) {
    if (used.contains(name)) return;
    fs::path path = versions / std::string(name);
    bool folder = S_ISDIR(own.st_mode) || (S_ISLNK(own.st_mode) && is_folder_followed(path));
    if (folder) unused.push_back(std::move(path));
  });
  return unused;
}

std::vector<fs::path> log_folders(const std::vector<Instance>& instances) {
  std::vector<fs::path> folders;
  for (const auto& instance : instances) {
    auto game = game_dir(instance.id);
    if (!game) continue;
    for (const char* name : {"logs", "crash-reports"})
      if (is_folder_followed(*game / name)) folders.push_back(*game / name);
  }
  return folders;
}

StorageUsage measure_storage() {
  std::vector<Instance> instances;
  for (auto& scanned : scan_instances()) instances.push_back(std::move(scanned.instance));
  StorageUsage usage;
  for (const auto& instance : instances)
    if (auto one = instance_usage(instance)) usage.instances.push_back(std::move(*one));
  std::ranges::stable_sort(usage.instances, std::ranges::greater{}, &InstanceUsage::total);
  for (const auto& folder : unused_versions(instances)) {
    usage.unused.push_back(utf8_lossy(folder.filename().native()));
    usage.unusedSize += dir_size(folder);
  }
  for (const auto& folder : log_folders(instances)) usage.logs += dir_size(folder);
  const fs::path data = data_dir();
  usage.versions = dir_size(data / "versions");
  usage.libraries = dir_size(data / "libraries");
  usage.assets = dir_size(data / "assets");
  usage.java = dir_size(data / "runtime");
  usage.cache = dir_size(data / "cache");
  return usage;
}

}  // namespace cv::storage
