#include "packs/pack_files.hpp"

#include <set>

#include "base/events.hpp"
#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "base/state_files.hpp"
#include "content/kinds.hpp"
#include "content/waiting_downloads.hpp"
#include "mc/instance.hpp"
#include "net/download.hpp"
#include "net/download_queue.hpp"
#include "packs/overrides.hpp"
#include "packs/own_files.hpp"
#include "packs/pack_origin.hpp"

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

// Each file waits under a hidden name beside its place until it is whole; the
// finished ones then take their places, also when another failed, so a retry
// fetches only what is still missing. A pack file's place is the pack's own:
// a file there (its older version) is replaced in one rename. A file in off
// takes its switched-off name, never showing up switched on.
Result<> download_into_place(std::string_view instance_id, const std::vector<DownloadJob>& jobs,
                             const std::set<fs::path>& off, std::string_view pack) {
  content::WaitingDownloads waiting;
  std::vector<DownloadJob> staged = jobs;
  for (auto& job : staged) job.path = waiting.name_beside(job.path);
  auto downloaded = net::download_all(instance_id, kStageDownloadingModpack, staged);
  if (!downloaded && !pack.empty())
    downloaded = fail(pack_download_failure(pack, downloaded.error().message));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::error_code ec;
    if (fs::symlink_status(staged[i].path, ec).type() != fs::file_type::regular) continue;
    fs::path place = jobs[i].path;
    if (off.contains(place)) place += content::kDisabledSuffix;
    fs::rename(staged[i].path, place, ec);
    if (ec && downloaded)
      downloaded = fail("Couldn't put " + place.filename().string() + " in place: " +
                        os_error_text(ec));
    if (!ec) waiting.placed(staged[i].path);
  }
  return downloaded;
}

// In the instance folder while an update may write the new version's files.
constexpr std::string_view kUpdateFolders = ".pack-update-folders.json";

// The folders of the pack's paths relative to the game directory ("." for
// the game directory itself), but the content folders, which have a sweep
// of their own.
std::set<std::string> folders_of(const std::vector<std::string>& paths) {
  std::set<std::string> relatives;
  for (const auto& path : paths)
    if (check_relative_path(path)) {
      fs::path folder = game_path(fs::path("."), path).lexically_normal().parent_path();
      relatives.insert(folder.empty() ? "." : folder.generic_string());
    }
  for (auto kind : content::kKinds) relatives.erase(*content::content_folder(kind));
  return relatives;
}

// Those of the folders that are folders below the game directory, none of
// them a link on the way.
std::set<fs::path> real_folders(const fs::path& game_dir, const std::set<std::string>& relatives) {
  std::set<fs::path> folders;
  for (const auto& relative : relatives) {
    if (!check_relative_path(relative)) continue;
    fs::path folder = game_dir;
    bool real = true;
    for (const auto& part : game_path(fs::path(), relative).lexically_normal()) {
      if (part == "." || part.empty()) continue;
      folder /= part;
      std::error_code ec;
      real = real && fs::symlink_status(folder, ec).type() == fs::file_type::directory;
    }
    if (real) folders.insert(std::move(folder));
  }
  return folders;
}

// The folders an update that was cut off noted.
std::set<std::string> noted_update_folders(const fs::path& instance_folder) {
  std::set<std::string> folders;
  auto noted = read_json_file(instance_folder / kUpdateFolders);
  if (!noted || !noted->is_object()) return folders;
  auto list = noted->find("folders");
  if (list == noted->end() || !list->is_array()) return folders;
  for (const auto& folder : *list)
    if (folder.is_string()) folders.insert(folder.get<std::string>());
  return folders;
}

}  // namespace

std::string pack_download_failure(std::string_view pack, std::string_view download_failure) {
  // The new sentence says download_file's leading words its own way.
  if (download_failure.starts_with(net::kCouldNotDownload))
    download_failure.remove_prefix(net::kCouldNotDownload.size());
  return "Couldn't download the modpack " + std::string(pack) + ": " +
         std::string(download_failure);
}

Result<std::vector<DownloadJob>> plan_pack_downloads(const fs::path& game_dir,
                                                     const std::vector<PackFile>& files) {
  std::vector<DownloadJob> jobs;
  jobs.reserve(files.size());
  for (const auto& file : files) {
    auto safe = check_relative_path(file.path);
    if (!safe) return std::unexpected(safe.error());
    // A name of ours would be taken for ours: a note the start acts on, a
    // download it sweeps away.
    if (auto own = check_not_launcher_path(file.path); !own) return std::unexpected(own.error());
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
                            const PackContents& contents, bool keep_user_files,
                            const std::vector<std::string>& switched_off, std::string_view pack) {
  auto dir = mc::game_dir(instance_id);
  if (!dir) return std::unexpected(dir.error());
  auto jobs = plan_pack_downloads(*dir, contents.files);
  if (!jobs) return std::unexpected(jobs.error());
  std::set<fs::path> off;
  for (const auto& path : switched_off) off.insert(game_path(*dir, path));
  auto downloaded = download_into_place(instance_id, *jobs, off, pack);
  if (!downloaded) return downloaded;
  return unpack_overrides(archive, contents.override_folders, *dir, keep_user_files);
}

Result<> note_update_folders(const fs::path& instance_folder,
                             const std::vector<PackFile>& files) {
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.path);
  ordered_json folders = ordered_json::array();
  for (const auto& folder : folders_of(paths)) folders.push_back(folder);
  return write_json_file(instance_folder / kUpdateFolders, {{"folders", std::move(folders)}});
}

void forget_update_folders(const fs::path& instance_folder) {
  std::error_code ec;
  fs::remove(instance_folder / kUpdateFolders, ec);
}

void remove_waiting_pack_downloads(const fs::path& instance_folder, const fs::path& game_dir) {
  std::set<std::string> folders = noted_update_folders(instance_folder);
  if (auto origin = read_pack_origin(instance_folder / "pack.json"))
    folders.merge(folders_of(origin->files));
  for (const auto& folder : real_folders(game_dir, folders))
    content::remove_waiting_downloads(folder);
  forget_update_folders(instance_folder);
}

}  // namespace cv::packs
