/*
 * Hands out hidden names for downloads in progress, keeps each in waiting_ until placed() drops
 * it, and lets the destructor delete whatever is still listed. The two free functions have no such
 * list, so they recognise leftovers by the shape of the name alone. Deletion errors are ignored
 * throughout.
 */
#include "content/waiting_downloads.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "content/kinds.hpp"

namespace cv::content {

namespace fs = std::filesystem;

WaitingDownloads::~WaitingDownloads() {
  std::error_code ec;
  for (const auto& path : waiting_) {
    fs::remove(path, ec);
    fs::remove(path.string() + ".part", ec);
  }
}

fs::path WaitingDownloads::name_beside(const fs::path& target) {
  fs::path path = target.parent_path() / waiting_download_name(target.filename().string());
  // Recorded before the caller gets the name, so a job that fails at any later point still has its
  // file removed.
  waiting_.push_back(path);
  return path;
}

void WaitingDownloads::placed(const fs::path& waiting) { std::erase(waiting_, waiting); }

void remove_waiting_downloads(const fs::path& folder) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which ends the loop: one entry that can't be removed doesn't stop the
    // sweep.
    std::error_code entry_ec;
    if (!is_waiting_download(it->path().filename().native())) continue;
    auto type = it->symlink_status(entry_ec).type();
    if (type == fs::file_type::regular)
      fs::remove(it->path(), entry_ec);
    else if (type == fs::file_type::directory)
      fs::remove_all(it->path(), entry_ec);  // a removed pack's folder, its deletion cut off
  }
}

void remove_waiting_content_downloads(const fs::path& game_dir) {
  for (auto kind : kKinds)
    remove_waiting_downloads(game_dir / *content_folder(kind));
}

}  // namespace cv::content
