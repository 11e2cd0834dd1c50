#include "app/data_folder.hpp"

#include <filesystem>
#include <vector>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "content/waiting_downloads.hpp"
#include "mc/instance.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "packs/export.hpp"
#include "packs/install.hpp"
#include "packs/pack_files.hpp"
#include "update/updater.hpp"
#include "worlds/backups.hpp"
#include "worlds/restore.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;

// The folders, not links, directly below parent.
std::vector<fs::path> folders_in(const fs::path& parent) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory)
      folders.push_back(it->path());
  }
  return folders;
}

// Every folder a state file is written to but the instances': beside settings
// and the book, the cache, each version and skin pack, the key's folder and
// the folder shared with the in-game client mod.
std::vector<fs::path> state_folders() {
  std::vector<fs::path> folders{data_dir(), cache_dir(), config_dir(), shared_dir()};
  for (const fs::path& parent : {versions_dir(), skins_dir()})
    for (auto& folder : folders_in(parent)) folders.push_back(std::move(folder));
  return folders;
}

// What a killed process can leave in one instance. Only the few folders such
// files are written to are listed, never the whole game directory.
void sweep_instance(const fs::path& folder) {
  if (mc::remove_unfinished_instance(folder)) return;
  remove_leftover_temporaries(folder);
  worlds::remove_unfinished_backups(folder);
  auto game = mc::game_dir(folder.filename().string());
  if (!game) return;
  worlds::sweep_unfinished_restores(*game / "saves");
  content::remove_waiting_content_downloads(*game);
  packs::remove_waiting_pack_downloads(folder, *game);
}

}  // namespace

Result<> take_data_folder() {
  if (auto locked = lock_data_folder(); !locked) return locked;
  for (const auto& folder : state_folders()) remove_leftover_temporaries(folder);
  for (const auto& folder : folders_in(instances_dir())) sweep_instance(folder);
  // After the temporaries: a killed creation may have left a half-written record.
  mc::reclaim_unfinished_instances();
  packs::remove_claimed_cache_files();
  packs::remove_unfinished_exports();
  update::remove_stale_installers();
  return {};
}

}  // namespace cv::app
