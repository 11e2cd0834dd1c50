/*
 * Places client jars and lets one version use another's. prepare_client_jar only queues the
 * download, so link_client_jar, which needs the source jar on disk, runs once the queue is done.
 */
#include "mc/client_jar.hpp"

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"

namespace cv::mc {

namespace fs = std::filesystem;

fs::path client_jar_path(std::string_view id) {
  std::string name(id);
  return data_dir() / "versions" / name / (name + ".jar");
}

Result<std::string> prepare_client_jar(const VersionDocument& document, DownloadList& downloads) {
  const std::string& id = document.jar;
  if (auto named = check_name(id); !named) return std::unexpected(named.error());
  // Without a download nothing is queued, yet the id is still answered for the later link.
  if (const auto& client = document.client)
    downloads.push_back({client->url, client_jar_path(id), client->sha1, client->size});
  return id;
}

Result<> link_client_jar(std::string_view version_id, std::string_view jar_id) {
  if (version_id == jar_id) return {};
  fs::path own = client_jar_path(version_id);
  std::error_code ec;
  if (fs::exists(own, ec)) return {};
  fs::create_directories(own.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  fs::path source = client_jar_path(jar_id);
  fs::create_hard_link(source, own, ec);
  // Another check of this version may have made it just now.
  if (!ec || ec == std::errc::file_exists) return {};
  // Reached when linking fails otherwise, for instance across file systems.
  return copy_into_place(source, own);
}

}  // namespace cv::mc
