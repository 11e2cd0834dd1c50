#include "packs/pack_files.hpp"

#include <set>

#include "base/events.hpp"
#include "base/path_checks.hpp"
#include "mc/instance.hpp"
#include "net/download_queue.hpp"
#include "packs/overrides.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;
using net::DownloadJob;

bool already_present(const DownloadJob& job) {
  std::error_code ec;
  if (!fs::is_regular_file(job.path, ec)) return false;
  auto length = fs::file_size(job.path, ec);
  if (ec) return false;
  return job.size ? length == *job.size : length != 0;
}

}  // namespace

Result<std::vector<DownloadJob>> plan_pack_downloads(const fs::path& game_dir,
                                                     const std::vector<PackFile>& files) {
  std::vector<DownloadJob> jobs;
  jobs.reserve(files.size());
  for (const auto& file : files) {
    auto safe = check_relative_path(file.path);
    if (!safe) return std::unexpected(safe.error());
    jobs.push_back({file.url, game_path(game_dir, file.path), file.sha1, file.size});
  }
  // fs::path compares component by component, so "a//b" and "a/b" are one.
  std::set<fs::path> seen;
  std::vector<DownloadJob> kept;
  kept.reserve(jobs.size());
  for (auto& job : jobs) {
    if (!seen.insert(job.path).second) continue;
    if (already_present(job)) continue;
    kept.push_back(std::move(job));
  }
  return kept;
}

Result<> install_pack_files(std::string_view instance_id, const fs::path& archive,
                            const PackContents& contents, bool keep_user_files) {
  auto dir = mc::game_dir(instance_id);
  if (!dir) return std::unexpected(dir.error());
  auto jobs = plan_pack_downloads(*dir, contents.files);
  if (!jobs) return std::unexpected(jobs.error());
  auto downloaded = net::download_all(instance_id, kStageDownloadingModpack, *jobs);
  if (!downloaded) return downloaded;
  return unpack_overrides(archive, contents.override_folders, *dir, keep_user_files);
}

}  // namespace cv::packs
