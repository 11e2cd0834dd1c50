#pragma once
// Downloads that wait under a hidden name beside their target (the name
// is_waiting_download knows) until their job moves them into place: a job
// killed halfway leaves nothing a listing, an export or a share code takes
// for content, and the next start sweeps it. Blocking file work on the names
// it handed out only; no locks.
#include <filesystem>
#include <vector>

namespace cv::content {

// The hidden names of one job. Those not placed when it goes are removed,
// with the ".part" a download may have left beside them.
class WaitingDownloads {
 public:
  WaitingDownloads() = default;
  ~WaitingDownloads();
  WaitingDownloads(const WaitingDownloads&) = delete;
  WaitingDownloads& operator=(const WaitingDownloads&) = delete;

  // ".<target's name>.<16 hex digits>.download" in the target's folder; no
  // other job shares it.
  std::filesystem::path name_beside(const std::filesystem::path& target);
  // The file under that name has moved into place: it is not removed.
  void placed(const std::filesystem::path& waiting);

 private:
  std::vector<std::filesystem::path> waiting_;
};

// Removes the waiting downloads directly in folder (regular files, in a
// folder that is no link), and the folders under such a name, which a removal
// moves an unpacked pack to before deleting it. Call at start, before any
// command runs: then no job is waiting for them.
void remove_waiting_downloads(const std::filesystem::path& folder);

// The same in the three content folders of a game directory.
void remove_waiting_content_downloads(const std::filesystem::path& game_dir);

}  // namespace cv::content
