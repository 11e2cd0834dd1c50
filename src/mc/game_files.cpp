#include "mc/game_files.hpp"

#include <set>
#include <system_error>

#include "main/system.hpp"
#include "main/text.hpp"
#include "mc/assets.hpp"
#include "mc/client_jar.hpp"
#include "mc/instance.hpp"
#include "mc/java_runtime.hpp"
#include "mc/libraries.hpp"
#include "mc/logging_config.hpp"
#include "mc/natives.hpp"
#include "mc/version_files.hpp"
#include "net/download_queue.hpp"

namespace cv {
namespace fs = std::filesystem;

namespace {

std::string root_id(const std::vector<json>& chain) {
  const json& root = chain.back();
  if (root.is_object() && root.contains("id") && root["id"].is_string())
    return root["id"].get<std::string>();
  return {};
}

// The first library file, in list order, that is not on disk.
const LibraryFile* first_missing(const std::vector<LibraryFile>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    if (!fs::exists(file.path, ec)) return &file;
  }
  return nullptr;
}

}  // namespace

DownloadList pending_downloads(const DownloadList& downloads) {
  DownloadList pending;
  std::set<fs::path> seen;
  for (const auto& item : downloads) {
    if (!seen.insert(item.path).second) continue;
    if (game_file_present(item.path, item.size)) continue;
    pending.push_back(item);
  }
  return pending;
}

Result<GameFiles> check_game_files(std::string_view instance_id, std::string_view version_id,
                                   const HostProfile& host) {
  emit_progress(instance_id, "Checking game files", 0, 0);
  auto chain = read_version_chain(version_id);
  if (!chain) return std::unexpected(chain.error());
  GameFiles files{.version = std::string(version_id), .json = merge_version_json(*chain)};
  const json& merged = files.json;

  // The steps add their files in this order: runtime, jar, libraries, assets, logging.
  DownloadList downloads;
  auto java = prepare_java_runtime(merged, host, downloads);
  if (!java) return std::unexpected(java.error());
  files.java = java->java;
  files.java_major = java->java_major;
  auto jar = prepare_client_jar(merged, root_id(*chain), downloads);
  if (!jar) return std::unexpected(jar.error());
  auto libraries = library_downloads(merged, host);
  if (!libraries) return std::unexpected(libraries.error());
  for (const auto& library : *libraries)
    if (library.download) downloads.push_back(*library.download);
  auto assets = prepare_assets(merged, downloads);
  if (!assets) return std::unexpected(assets.error());
  files.asset_index = assets->id;
  auto logging = prepare_logging_config(merged, downloads);
  if (!logging) return std::unexpected(logging.error());
  files.logging_arg = *logging;

  auto fetched =
      net::download_all(instance_id, "Downloading game files", pending_downloads(downloads));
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

}  // namespace cv
