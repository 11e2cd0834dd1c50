#include "storage/usage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/path_checks.hpp"
#include "files/listing.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/instance_store.hpp"

namespace cv::storage {
namespace {

namespace fs = std::filesystem;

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

enum class Kind { file, folder, link };

// One folder's entries for the size walk, as each(name, kind, bytes). Folders
// and links add no bytes and the listing's own type tells them apart, so only
// the other entries (and any of unknown type) cost a stat; one that can't be
// read is skipped.
template <class Each>
void for_each_sized(const std::string& folder, Each&& each) {
  // opendir takes two calls where open and fdopendir take four.
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_LNK) {
      each(name, entry->d_type == DT_DIR ? Kind::folder : Kind::link, 0);
      continue;
    }
    struct stat own {};
    if (::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Kind kind = S_ISDIR(own.st_mode) ? Kind::folder : S_ISLNK(own.st_mode) ? Kind::link : Kind::file;
    each(name, kind, kind == Kind::file ? static_cast<std::uint64_t>(own.st_size) : 0);
  }
  ::closedir(dir);
}

// An instance's figures with the sizes of its two log folders apart, all
// from one walk of its folder (and one of a development project's folders).
struct MeasuredInstance {
  InstanceUsage usage;
  std::uint64_t logs = 0;
  std::uint64_t crash_reports = 0;
};

std::optional<MeasuredInstance> measure_instance(const mc::Instance& instance) {
  auto folder = instance_dir(instance.id);
  auto game = mc::game_dir(instance);
  if (!folder || !game) return std::nullopt;
  enum { mods, resourcepacks, shaderpacks, saves, backups, screenshots, replays, logs, crashes };
  const std::vector<fs::path> parts = {
      *game / "mods",        *game / "resourcepacks", *game / "shaderpacks",
      *game / "saves",       *folder / "backups",     *game / "screenshots",
      *game / "replays",     *game / "logs",          *game / "crash-reports"};
  auto sizes = dir_sizes(*folder, parts);
  const auto& part = sizes.parts;
  MeasuredInstance measured;
  InstanceUsage& usage = measured.usage;
  usage.id = instance.id;
  usage.name = instance.name;
  usage.total = sizes.total;
  usage.mods = part[mods] + part[resourcepacks] + part[shaderpacks];
  usage.worlds = part[saves];
  usage.backups = part[backups];
  usage.screenshots = part[screenshots] + part[replays];
  usage.logs = part[logs] + part[crashes];
  measured.logs = part[logs];
  measured.crash_reports = part[crashes];
  return measured;
}

}  // namespace

Sizes dir_sizes(const fs::path& root, const std::vector<fs::path>& parts) {
  Sizes sizes{0, std::vector<std::uint64_t>(parts.size(), 0)};
  const std::string& top = root.native();
  // Parts below root are told apart by their path as the walk builds it;
  // only the folders above them need a look-up.
  std::unordered_map<std::string, std::size_t> below;
  std::unordered_set<std::string> above;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i].native();
    if (!part.starts_with(top + "/")) {
      sizes.parts[i] = dir_size(parts[i]);
      continue;
    }
    below.emplace(part, i);
    for (auto cut = part.rfind('/'); cut != std::string::npos && cut >= top.size();
         cut = part.rfind('/', cut - 1)) {
      above.insert(part.substr(0, cut));
      if (cut == top.size()) break;
    }
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct stat own {};
  if (::lstat(top.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) return sizes;
  if (!S_ISDIR(own.st_mode)) {
    sizes.total = static_cast<std::uint64_t>(own.st_size);
    return sizes;
  }
  struct Pending {
    std::string folder;
    std::size_t part;  // the part it lies in, or kNone
  };
  // A stack of its own: no depth of folders can exhaust the thread's.
  std::vector<Pending> pending{{top, kNone}};
  while (!pending.empty()) {
    Pending at = std::move(pending.back());
    pending.pop_back();
    const bool look_up = at.part == kNone && above.contains(at.folder);
    for_each_sized(at.folder, [&](std::string_view name, Kind kind, std::uint64_t size) {
      if (kind == Kind::link) return;
      std::size_t part = at.part;
      std::string path;
      if (kind == Kind::folder || look_up) path = at.folder + "/" + std::string(name);
      if (look_up)
        if (auto found = below.find(path); found != below.end()) part = found->second;
      if (kind == Kind::folder) {
        pending.push_back({std::move(path), part});
        return;
      }
      sizes.total += size;
      if (part != kNone) sizes.parts[part] += size;
    });
  }
  return sizes;
}

std::uint64_t dir_size(const fs::path& path) { return dir_sizes(path, {}).total; }

std::optional<InstanceUsage> instance_usage(const mc::Instance& instance) {
  auto measured = measure_instance(instance);
  if (!measured) return std::nullopt;
  return std::move(measured->usage);
}

std::vector<fs::path> unused_versions(const std::vector<mc::Instance>& instances) {
  const fs::path versions = versions_dir();
  std::set<std::string, std::less<>> named;
  for (const auto& instance : instances)
    for (const std::string* name : {&instance.version, &instance.profile})
      if (!name->empty()) named.insert(*name);
  // Many instances share a version: each named file is read once.
  std::set<std::string, std::less<>> used = named;
  for (const auto& name : named)
    // One level only: the parent's own parent is not kept for it.
    if (auto parent = inherits_from(versions, name)) used.insert(std::move(*parent));
  std::vector<fs::path> unused;
  files::for_each_entry(versions, [&](std::string_view name, const struct stat& own) {
    if (used.contains(name)) return;
    fs::path path = versions / std::string(name);
    bool folder = S_ISDIR(own.st_mode) || (S_ISLNK(own.st_mode) && is_folder_followed(path));
    if (folder) unused.push_back(std::move(path));
  });
  return unused;
}

std::vector<fs::path> log_folders(const std::vector<mc::Instance>& instances) {
  std::vector<fs::path> folders;
  for (const auto& instance : instances) {
    auto game = mc::game_dir(instance);
    if (!game) continue;
    for (const char* name : {"logs", "crash-reports"})
      if (is_folder_followed(*game / name)) folders.push_back(*game / name);
  }
  return folders;
}

StorageUsage measure_storage() {
  std::vector<mc::Instance> instances;
  for (auto& scanned : mc::scan_instances()) instances.push_back(std::move(scanned.instance));
  StorageUsage usage;
  std::unordered_map<std::string, std::uint64_t> log_sizes;  // by folder path
  for (const auto& instance : instances) {
    auto measured = measure_instance(instance);
    if (!measured) continue;
    const fs::path game = *mc::game_dir(instance);
    log_sizes[(game / "logs").native()] = measured->logs;
    log_sizes[(game / "crash-reports").native()] = measured->crash_reports;
    usage.instances.push_back(std::move(measured->usage));
  }
  std::ranges::stable_sort(usage.instances, std::ranges::greater{}, &InstanceUsage::total);
  for (const auto& folder : log_folders(instances)) usage.logs += log_sizes[folder.native()];
  const auto unused = unused_versions(instances);
  auto versions = dir_sizes(versions_dir(), unused);
  usage.versions = versions.total;
  for (std::size_t i = 0; i < unused.size(); ++i) {
    usage.unused.push_back(utf8_lossy(unused[i].filename().native()));
    usage.unusedSize += versions.parts[i];
  }
  usage.libraries = dir_size(libraries_dir());
  usage.assets = dir_size(assets_dir());
  usage.java = dir_size(runtime_dir());
  usage.cache = dir_size(cache_dir());
  return usage;
}

}  // namespace cv::storage
