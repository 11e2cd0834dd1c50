#include "packs/update.hpp"
#include "packs/commands.hpp"

#include <set>

#include "content/kinds.hpp"
#include "base/runtime.hpp"
#include "base/path_checks.hpp"
#include "base/events.hpp"
#include "base/state_files.hpp"
#include "base/paths.hpp"
#include "mc/instance.hpp"
#include "mc/instance_store.hpp"
#include "mc/preparation.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "packs/install.hpp"
#include "packs/pack_files.hpp"
#include "packs/pack_origin.hpp"
#include "packs/own_files.hpp"
#include "mc/running_games.hpp"
#include "worlds/backups.hpp"

namespace cv::packs {
namespace {

namespace fs = std::filesystem;

using catalogue::text_or_empty;

// The first position whose "id" is the text.
std::optional<std::size_t> position_of_id(const json& list, std::string_view id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (text_or_empty(list[i], "id") == id) return i;
  return std::nullopt;
}

// The version's primary file (else its first) as the cache fetches it.
Result<ArchiveSource> version_archive(const json& version) {
  json files = version.is_object() ? version.value("files", json()) : json();
  if (!files.is_array() || files.empty()) return fail("That version has no file.");
  const json* chosen = &files.front();
  for (const auto& file : files)
    if (file.is_object() && file.value("primary", json()) == true) {
      chosen = &file;
      break;
    }
  const json* hashes = catalogue::field(*chosen, "hashes");
  return ArchiveSource{text_or_empty(*chosen, "url"), text_or_empty(*chosen, "filename"),
                       hashes ? catalogue::text_field(*hashes, "sha1") : std::nullopt,
                       catalogue::count_field(*chosen, "size")};
}

// A file or link at path is removed; a folder never is.
void remove_file(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec || fs::is_directory(status)) return;
  fs::remove(path, ec);
}

// What the old version brought and the new one no longer lists.
void remove_dropped_files(const fs::path& game, const PackOrigin& old,
                          const PackContents& contents) {
  std::set<std::string> kept;
  for (const auto& file : contents.files) kept.insert(file.path);
  for (const auto& path : old.files) {
    // A line naming one of ours (an older build let such a path in) never
    // removes the launcher's own file.
    if (kept.contains(path) || !check_relative_path(path) || names_launcher_file(path)) continue;
    remove_file(game_path(game, path));
    remove_file(game_path(game, path + ".disabled"));
  }
}

bool is_there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The pack paths only switched off now. With the switched-on twin there too
// (the player keeps both), the pack's file is the switched-on one: neither is
// switched off again.
std::vector<std::string> only_switched_off(const fs::path& game, const PackContents& contents) {
  std::vector<std::string> paths;
  for (const auto& file : contents.files) paths.push_back(file.path);
  std::vector<std::string> off = content::disabled_pack_files(paths, game);
  std::erase_if(off, [&](const std::string& path) { return is_there(game_path(game, path)); });
  return off;
}

// A pack file the player had switched off that an override has put back
// goes off again under its new bytes (the downloads take the switched-off
// name at once).
void switch_off_again(const fs::path& game, const std::vector<std::string>& paths) {
  std::error_code ec;
  for (const auto& path : paths) {
    fs::path file = game_path(game, path);
    if (!is_there(file)) continue;
    fs::path off = game_path(game, path + ".disabled");
    // The new bytes take the switched-off name in one step: the old copy goes
    // only once they are in place. A folder there is never replaced.
    if (fs::is_directory(fs::symlink_status(off, ec))) continue;
    fs::rename(file, off, ec);
  }
}

Result<mc::Instance> follow_game_version(std::string_view instance_id, const PackContents& contents) {
  auto instance = mc::load_instance(instance_id);
  if (!instance) return instance;
  if (instance->version == contents.minecraft_version && instance->loader == contents.loader &&
      instance->loader_version == contents.loader_version)
    return instance;
  return mc::update_instance(instance_id, [&](mc::Instance& record) {
    record.version = contents.minecraft_version;
    record.loader = contents.loader;
    record.loader_version = contents.loader_version;
    // The prepared game version no longer fits: the next launch prepares the new one.
    record.profile.clear();
  });
}

// The new version's files put in place of the old one's, the worlds backed
// up first; answers the record as the update left it.
Result<mc::Instance> apply_update(std::string_view instance_id, const PackOrigin& origin,
                                  const fs::path& archive, const PackContents& contents) {
  emit_progress(instance_id, kStageBackingUpWorlds, 0, 0);
  try {
    (void)worlds::auto_backup_worlds(instance_id);  // its zips go to the blocking pool
  } catch (...) {
    // A failed backup does not hold the update back.
  }
  auto game = mc::game_dir(instance_id);
  if (!game) return std::unexpected(game.error());
  remove_dropped_files(*game, origin, contents);
  auto switched_off = only_switched_off(*game, contents);
  auto instance = follow_game_version(instance_id, contents);
  if (!instance) return instance;
  auto installed = install_pack_files(instance_id, archive, contents, true, switched_off);
  if (!installed) return std::unexpected(installed.error());
  switch_off_again(*game, switched_off);
  return instance;
}

}  // namespace

Result<PackVersions> modpack_versions(std::string_view project) {
  auto id = content::check_project_id(project);
  if (!id) return std::unexpected(id.error());
  auto answer = catalogue::modrinth_get(catalogue::modrinth_address("/project/" + *id + "/version"));
  if (!answer) return std::unexpected(answer.error());
  json list = answer->is_array() ? std::move(*answer) : json::array();
  if (list.empty()) return fail("This modpack has no versions any more.");
  json newest = list.front();
  for (const auto& version : list)
    if (text_or_empty(version, "version_type") == "release") {
      newest = version;
      break;
    }
  return PackVersions{std::move(newest), std::move(list)};
}

Result<PackStatus> pack_status(std::string_view instance_id) {
  auto folder = instance_dir(instance_id);
  if (!folder) return std::unexpected(folder.error());
  auto origin = read_pack_origin(*folder / "pack.json");
  if (!origin) return PackStatus{};
  auto versions = modpack_versions(origin->project);
  if (!versions) return std::unexpected(versions.error());
  std::string latest_id = text_or_empty(versions->newest, "id");
  bool newer = false;
  if (latest_id != origin->version_id) {
    auto latest_at = position_of_id(versions->list, latest_id);
    auto installed_at = position_of_id(versions->list, origin->version_id);
    // An installed version the catalogue no longer lists is behind by definition.
    newer = latest_at && installed_at ? *latest_at < *installed_at : true;
  }
  return PackStatus{true, origin->name, origin->version,
                    text_or_empty(versions->newest, "version_number"), newer};
}

Result<ordered_json> pack_update(std::string_view instance_id) {
  // Marked first: a launch lets go of its mark only once its game is listed.
  auto busy = mc::mark_busy(instance_id, "Updating the modpack");
  if (!busy) return std::unexpected(busy.error());
  if (mc::is_running(instance_id)) return fail("Close Minecraft before updating the modpack.");
  auto folder = instance_dir(instance_id);
  if (!folder) return std::unexpected(folder.error());
  auto origin = read_pack_origin(*folder / "pack.json");
  if (!origin) return fail("This instance isn't linked to a modpack.");
  auto versions = modpack_versions(origin->project);
  if (!versions) return std::unexpected(versions.error());
  auto source = version_archive(versions->newest);
  if (!source) return std::unexpected(source.error());
  if (auto name = check_file_name(source->file_name); !name) return std::unexpected(name.error());
  emit_progress(instance_id, kStageDownloadingUpdate, 0, 0);
  auto archive = fetch_pack_archive(*source);
  if (!archive) return std::unexpected(archive.error());
  auto contents = read_mrpack_contents(*archive);
  if (!contents) return std::unexpected(contents.error());
  if (contents->minecraft_version.empty())
    return fail("This modpack version doesn't say which Minecraft version it's for.");
  // Before anything changes: a kill from here on leaves downloads waiting in
  // folders only the new version lists, which the next start must find.
  if (auto noted = note_update_folders(*folder, contents->files); !noted)
    return std::unexpected(noted.error());
  auto updated = apply_update(instance_id, *origin, *archive, *contents);
  // Whichever way it ended, its waiting downloads went with it.
  forget_update_folders(*folder);
  if (!updated) return std::unexpected(updated.error());
  write_pack_origin(instance_id, origin->project, text_or_empty(versions->newest, "id"),
                    text_or_empty(versions->newest, "version_number"), *contents);
  emit_progress(instance_id, kStageReady, 0, 0);
  return pack_install_result_to_json({std::move(*updated), contents->skipped});
}

}  // namespace cv::packs
