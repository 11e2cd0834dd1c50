#include "app/data_folder.hpp"

#include <filesystem>
#include <vector>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "mc/instance_store.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;

// Every folder a state file is written to: beside settings and the book, the
// cache, each instance, version and skin pack, the key's folder and the folder
// shared with the in-game client mod.
std::vector<fs::path> state_folders() {
  const fs::path data = data_dir();
  std::vector<fs::path> folders{data, data / "cache", config_dir(), shared_dir()};
  for (const char* parent : {"instances", "versions", "skins"}) {
    std::error_code ec;
    for (fs::directory_iterator it(data / parent, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->symlink_status(type_ec).type() == fs::file_type::directory)
        folders.push_back(it->path());
    }
  }
  return folders;
}

}  // namespace

Result<> take_data_folder() {
  if (auto locked = lock_data_folder(); !locked) return locked;
  for (const auto& folder : state_folders()) remove_leftover_temporaries(folder);
  // After the temporaries: a killed creation may have left a half-written record.
  mc::reclaim_unfinished_instances();
  return {};
}

}  // namespace cv::app
