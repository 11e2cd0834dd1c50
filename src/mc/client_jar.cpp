#include "mc/client_jar.hpp"

#include "main/os_error.hpp"
#include "main/paths.hpp"
#include "mc/instance.hpp"
#include "mc/version_files.hpp"

namespace cv {

namespace fs = std::filesystem;

fs::path client_jar_path(std::string_view id) {
  std::string name(id);
  return data_dir() / "versions" / name / (name + ".jar");
}

std::string jar_id(const json& merged, std::string_view root_id) {
  if (auto jar = json_nonempty_string(merged, "jar")) return *jar;
  return std::string(root_id);
}

Result<std::string> prepare_client_jar(const json& merged, std::string_view root_id,
                                       DownloadList& downloads) {
  std::string id = jar_id(merged, root_id);
  if (auto named = check_name(id); !named) return std::unexpected(named.error());
  if (const json* found = json_member(merged, {"downloads", "client"})) {
    const json& client = *found;
    downloads.push_back(
        {json_url(client), client_jar_path(id), json_sha1(client), json_size(client)});
  }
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
  return copy_into_place(source, own);
}

}  // namespace cv
