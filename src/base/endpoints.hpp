#pragma once
// The addresses and ids fixed by the build (CMake cache settings), in one table.
#include <span>
#include <string_view>

namespace cv::inline base {

struct Endpoints {
  std::string_view maker_site;         // named in the HTTP user agent
  std::string_view update_manifest;    // https address of the update manifest
  std::string_view update_public_key;  // base64 of the minisign public-key file
  std::string_view service_base;       // the Corvane service, no trailing "/"
  // Signed by the player key ahead of the service's challenge; the service
  // knows the same text.
  std::string_view service_sign_in_prefix;
  std::string_view update_site_base;  // the update site, no trailing "/"; clips
  std::string_view oauth_client_id;
  std::string_view discord_app_id;
  // The game's own servers.
  std::string_view version_manifest_base;  // no trailing "/"
  std::string_view launcher_meta_base;     // no trailing "/"; the Java runtime listing
  std::string_view library_base;           // ends in "/"; libraries without a "url" of their own
  std::string_view asset_base;             // ends in "/"; asset objects
  // The loaders' services; none ends in "/".
  std::string_view fabric_meta_base;
  std::string_view quilt_meta_base;
  std::string_view forge_files_base;  // the version metadata file
  std::string_view forge_maven_base;  // the installers
  std::string_view neoforge_maven_base;
  // The mod catalogues; none ends in "/".
  std::string_view modrinth_api_base;   // version 2 of the API
  std::string_view modrinth_site;       // a project's page: site/type/slug
  // Where a modpack index may send its downloads: exact host names.
  std::span<const std::string_view> allowed_pack_hosts;
  std::string_view curseforge_api_base;  // version 1 of the API
  // Empty: the build offers no CurseForge road. Read only through
  // catalogue::curseforge_key, which keeps it out of every text.
  std::string_view curseforge_key;
};

const Endpoints& endpoints();

inline constexpr std::string_view kVersion = CV_VERSION;
inline constexpr std::string_view kProductName = "Corvane Launcher";
inline constexpr std::string_view kIdentifier = "com.corvane.launcher";

}  // namespace cv::base
