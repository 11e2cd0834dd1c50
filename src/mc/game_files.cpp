#include "mc/game_files.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>

#include "base/events.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "mc/assets.hpp"
#include "mc/client_jar.hpp"
#include "mc/instance.hpp"
#include "mc/java_runtime.hpp"
#include "mc/libraries.hpp"
#include "mc/logging_config.hpp"
#include "mc/natives.hpp"
#include "net/download_queue.hpp"

namespace cv::mc {
namespace fs = std::filesystem;

namespace {

// The first library file, in list order, that is not on disk. Once the
// downloads have succeeded every file that has one is there, so only those a
// loader installer makes are looked at.
const LibraryFile* first_missing(const std::vector<LibraryFile>& files) {
  for (const auto& file : files) {
    if (file.download) continue;
    std::error_code ec;
    if (!fs::exists(file.path, ec)) return &file;
  }
  return nullptr;
}

// Marks each item whose destination an earlier item has. Sorting the items
// by the hash of their path finds them without a set of thousands of paths.
std::vector<bool> repeated_destinations(const DownloadList& downloads) {
  std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (hash, index)
  keyed.reserve(downloads.size());
  std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < downloads.size(); ++i)
    keyed.emplace_back(hash(downloads[i].path.native()), i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<bool> repeated(downloads.size(), false);
  for (std::size_t group = 0; group < keyed.size();) {
    std::size_t end = group + 1;
    while (end < keyed.size() && keyed[end].first == keyed[group].first) ++end;
    // Within one hash, lowest index first: each is compared with the earlier ones.
    for (std::size_t i = group + 1; i < end; ++i)
      for (std::size_t j = group; j < i && !repeated[keyed[i].second]; ++j)
        if (!repeated[keyed[j].second] &&
            downloads[keyed[j].second].path == downloads[keyed[i].second].path)
          repeated[keyed[i].second] = true;
    group = end;
  }
  return repeated;
}

// The destinations checks are downloading now. Checks of two instances run at
// once, and most files are shared between versions: without this both would
// fetch every shared file, and the second would replace files the first had
// finished (a runtime's java losing its run bit until the second is done).
class DownloadClaims {
 public:
  struct Split {
    DownloadList mine;    // claimed for the caller
    DownloadList theirs;  // another check is fetching these
  };
  Split claim(const DownloadList& jobs) {
    Split split;
    std::lock_guard guard(mutex_);
    for (const auto& job : jobs) {
      if (claimed_.insert(job.path.native()).second) split.mine.push_back(job);
      else split.theirs.push_back(job);
    }
    return split;
  }
  void release(const fs::path& path) {
    {
      std::lock_guard guard(mutex_);
      claimed_.erase(path.native());
    }
    released_.notify_all();
  }
  void wait_for(const DownloadList& jobs) {
    std::unique_lock guard(mutex_);
    for (const auto& job : jobs)
      released_.wait(guard, [&] { return !claimed_.contains(job.path.native()); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> claimed_;
};

DownloadClaims& download_claims() {
  static DownloadClaims claims;
  return claims;
}

// Fetches what is missing, at most 48 at once. A file another check is
// fetching is left to it and waited for afterwards; what that check did not
// bring is fetched in a next round. A claim ends with its own download, so
// only a check that needs a stalled file waits for it.
Result<> fetch_missing(std::string_view instance_id, const DownloadList& downloads) {
  auto& claims = download_claims();
  DownloadList todo = pending_downloads(downloads);
  for (;;) {
    auto split = claims.claim(todo);
    // A check that finished since the list was made released its claims only
    // after its files were in place, so a second look finds them.
    std::erase_if(split.mine, [&](const GameDownload& job) {
      if (!game_file_present(job.path, job.size)) return false;
      claims.release(job.path);
      return true;
    });
    auto fetched = net::download_all(instance_id, kStageDownloadingGameFiles, split.mine,
                                     [&](std::size_t i) { claims.release(split.mine[i].path); });
    if (!fetched || split.theirs.empty()) return fetched;
    claims.wait_for(split.theirs);
    todo = pending_downloads(split.theirs);
    if (todo.empty()) return {};
  }
}

}  // namespace

DownloadList pending_downloads(const DownloadList& downloads) {
  DownloadList pending;
  auto repeated = repeated_destinations(downloads);
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    const auto& item = downloads[i];
    if (repeated[i] || game_file_present(item.path, item.size)) continue;
    pending.push_back(item);
  }
  return pending;
}

Result<GameFiles> check_game_files(std::string_view instance_id, std::string_view version_id,
                                   const HostProfile& host, const Settings& settings) {
  emit_progress(instance_id, kStageCheckingGameFiles, 0, 0);
  auto loaded = load_version_document(version_id);
  if (!loaded) return std::unexpected(loaded.error());
  GameFiles files{.version = std::string(version_id), .document = std::move(*loaded)};
  const VersionDocument& document = files.document;

  // The steps add their files in this order: runtime, jar, libraries, assets, logging.
  DownloadList downloads;
  auto java = prepare_java_runtime(document, host, settings.java_path, downloads);
  if (!java) return std::unexpected(java.error());
  files.java = java->java;
  files.java_major = java->java_major;
  auto jar = prepare_client_jar(document, downloads);
  if (!jar) return std::unexpected(jar.error());
  auto libraries = library_downloads(document, host);
  if (!libraries) return std::unexpected(libraries.error());
  for (const auto& library : *libraries)
    if (library.download) downloads.push_back(*library.download);
  auto assets = prepare_assets(document, downloads);
  if (!assets) return std::unexpected(assets.error());
  files.asset_index = assets->id;
  auto logging = prepare_logging_config(document, downloads);
  if (!logging) return std::unexpected(logging.error());
  files.logging_arg = *logging;

  auto fetched = fetch_missing(instance_id, downloads);
  if (!fetched) return std::unexpected(fetched.error());
  if (auto runnable = set_run_bits(java->executables); !runnable)
    return std::unexpected(runnable.error());

  auto instance = instance_dir(instance_id);
  if (!instance) return std::unexpected(instance.error());
  files.natives_dir = *instance / "natives";
  if (auto unpacked = extract_natives(files.natives_dir, *libraries); !unpacked)
    return std::unexpected(unpacked.error());
  auto assets_folder = prepare_assets_folder(instance_id, *assets);
  if (!assets_folder) return std::unexpected(assets_folder.error());
  files.assets_dir = *assets_folder;
  if (auto linked = link_client_jar(version_id, *jar); !linked)
    return std::unexpected(linked.error());

  if (const LibraryFile* missing = first_missing(*libraries))
    return fail("A game file is missing (" + excerpt(missing->name) + "). Press Play again to repair it.");
  files.classpath = library_classpath(*libraries);
  files.classpath.push_back(client_jar_path(version_id));
  return files;
}

}  // namespace cv::mc
