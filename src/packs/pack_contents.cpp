/*
 * Turns two kinds of modpack description into the same PackContents record. A Modrinth index
 * carries its own paths and addresses and is read without a request; a CurseForge manifest carries
 * ids, which two posts turn into file names, addresses and folders. Both readers normalize the
 * loader version last, since that needs the loader and the Minecraft version. Missing or wrongly
 * typed text reads as empty, while a refused address or file name fails the whole read.
 */
#include "packs/pack_contents.hpp"

#include <algorithm>

#include "base/endpoints.hpp"
#include "base/path_checks.hpp"
#include "base/zip_writer.hpp"
#include "mc/loaders.hpp"
#include "mods/catalogue.hpp"
#include "net/http.hpp"

namespace cv::packs {
namespace {

std::string text_at(const json& value, const json::json_pointer& at) {
  // Asked first because at() throws when the pointer leads nowhere.
  if (!value.contains(at)) return {};
  const auto& found = value.at(at);
  return found.is_string() ? found.get<std::string>() : std::string();
}

// A non-negative integer; nothing for any other value.
std::optional<std::uint64_t> byte_count(const json& value) {
  // Tested before the signed case: a count above the int64 maximum would turn negative there and
  // be dropped.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

struct LoaderKey {
  std::string_view key;
  std::string_view loader;
};
// The order decides when an index names several loaders: with both "fabric-loader" and "forge"
// present, the pack reads as fabric.
constexpr LoaderKey kLoaderKeys[] = {{"fabric-loader", "fabric"},
                                     {"quilt-loader", "quilt"},
                                     {"neoforge", "neoforge"},
                                     {"forge", "forge"}};

constexpr std::uint64_t kShaderClass = 6552;
constexpr std::uint64_t kResourcePackClass = 12;
constexpr std::uint64_t kSha1Algo = 1;

std::string folder_of_class(const std::map<std::uint64_t, std::uint64_t>& classes,
                            const json& mod_id) {
  auto id = byte_count(mod_id);
  auto found = id ? classes.find(*id) : classes.end();
  // An id that is no count, or a project the answer left out, still gets a folder: "mods".
  if (found == classes.end()) return "mods";
  if (found->second == kShaderClass) return "shaderpacks";
  if (found->second == kResourcePackClass) return "resourcepacks";
  return "mods";
}

std::optional<std::string> curseforge_sha1(const json& file) {
  auto hashes = file.find("hashes");
  if (hashes == file.end() || !hashes->is_array()) return std::nullopt;
  for (const auto& hash : *hashes) {
    if (!hash.is_object()) continue;
    auto algo = hash.find("algo");
    if (algo == hash.end() || !algo->is_number() || *algo != kSha1Algo) continue;
    auto value = hash.find("value");
    if (value != hash.end() && value->is_string()) return value->get<std::string>();
    // The first entry with the SHA-1 algorithm settles it; when its value is no string, later
    // entries are not tried and the file has no hash.
    return std::nullopt;
  }
  return std::nullopt;
}

// The primary loader entry's "id" split into loader and version.
std::pair<std::string, std::string> curseforge_loader(const json& manifest) {
  std::string id;
  if (manifest.contains("/minecraft/modLoaders"_json_pointer)) {
    const json& loaders = manifest.at("/minecraft/modLoaders"_json_pointer);
    if (loaders.is_array() && !loaders.empty()) {
      // The first entry stands in when none is marked primary.
      const json* chosen = &loaders.front();
      for (const auto& entry : loaders)
        if (entry.is_object() && entry.value("primary", json()) == true) {
          chosen = &entry;
          break;
        }
      id = text_at(*chosen, "/id"_json_pointer);
    }
  }
  // Splits at the first dash, so "forge-47.2.0" gives "forge" and "47.2.0", and later dashes stay
  // in the version.
  auto dash = id.find('-');
  if (dash == std::string::npos) return {"vanilla", ""};
  std::string loader = id.substr(0, dash);
  // A loader the launcher doesn't know reads as vanilla, and its version is dropped with it.
  if (!mc::find_loader(loader) || mc::is_vanilla(loader)) return {"vanilla", ""};
  return {loader, id.substr(dash + 1)};
}

}  // namespace

bool allowed_pack_download(std::string_view url) {
  if (!url.starts_with("https://")) return false;
  auto hosts = endpoints().allowed_pack_hosts;
  // The host is compared whole: a subdomain of a listed host passes only when it is listed itself.
  return std::find(hosts.begin(), hosts.end(), net::url_host(url)) != hosts.end();
}

std::string normalize_loader_version(std::string_view loader, std::string_view minecraft,
                                     std::string_view version) {
  if (version.empty()) return {};  // no version is no "1.20.1-" either
  std::string prefix = std::string(minecraft) + "-";
  const mc::Loader* known = mc::find_loader(loader);
  bool prefixed = known && mc::versions_carry_game_version(*known, minecraft);
  // Forge "47.2.0" for Minecraft 1.20.1 becomes "1.20.1-47.2.0"; a second pass finds the prefix
  // and leaves it alone.
  if (prefixed && !version.starts_with(prefix)) return prefix + std::string(version);
  return std::string(version);
}

Result<PackContents> read_pack_files(const json& index) {
  // The folder order matters: "client-overrides" is unpacked second, so its copy wins where both
  // hold the same file.
  PackContents contents{.loader = "vanilla",
                        .override_folders = {"overrides", "client-overrides"}};
  if (!index.is_object()) return contents;
  contents.name = text_at(index, "/name"_json_pointer);
  contents.minecraft_version = text_at(index, "/dependencies/minecraft"_json_pointer);
  std::string loader_version;
  if (auto deps = index.find("dependencies"); deps != index.end() && deps->is_object()) {
    for (const auto& [key, loader] : kLoaderKeys) {
      auto found = deps->find(std::string(key));
      if (found == deps->end() || !found->is_string()) continue;
      contents.loader = loader;
      loader_version = found->get<std::string>();
      break;
    }
  }
  if (auto files = index.find("files"); files != index.end() && files->is_array()) {
    for (const auto& item : *files) {
      // Comes before the address check, so a file the client doesn't need can't fail the pack over
      // its host.
      if (item.contains("/env/client"_json_pointer) &&
          item.at("/env/client"_json_pointer) == "unsupported")
        continue;
      // Only the first address is read; further ones in "downloads" are neither checked nor used.
      std::string url = text_at(item, "/downloads/0"_json_pointer);
      if (!allowed_pack_download(url))
        return fail("This pack wants a file from " + net::message_host(url) +
                    ", which packs aren't allowed to use.");
      // The path is taken as given here; plan_pack_downloads checks it before anything is fetched.
      PackFile file{text_at(item, "/path"_json_pointer), url, std::nullopt, std::nullopt};
      if (item.contains("/hashes/sha1"_json_pointer) &&
          item.at("/hashes/sha1"_json_pointer).is_string())
        file.sha1 = item.at("/hashes/sha1"_json_pointer).get<std::string>();
      // A size that is no count stays unset, and already_present then accepts any non-empty
      // regular file in that place.
      if (auto size = item.find("fileSize"); size != item.end()) file.size = byte_count(*size);
      contents.files.push_back(std::move(file));
    }
  }
  contents.loader_version =
      normalize_loader_version(contents.loader, contents.minecraft_version, loader_version);
  return contents;
}

std::map<std::uint64_t, std::uint64_t> read_class_ids(const json& projects) {
  std::map<std::uint64_t, std::uint64_t> classes;
  if (!projects.is_array()) return classes;
  for (const auto& project : projects) {
    if (!project.is_object()) continue;
    auto id = byte_count(project.value("id", json()));
    auto class_id = byte_count(project.value("classId", json()));
    // A project lacking either number gets no entry, so folder_of_class sends its files to "mods".
    if (id && class_id) classes[*id] = *class_id;
  }
  return classes;
}

Result<PackContents> read_curseforge_manifest(const json& manifest, std::string_view key) {
  PackContents contents;
  contents.minecraft_version = text_at(manifest, "/minecraft/version"_json_pointer);
  auto [loader, loader_version] = curseforge_loader(manifest);
  contents.loader = loader;
  json file_ids = json::array();
  json project_ids = json::array();
  if (auto files = manifest.find("files"); manifest.is_object() && files != manifest.end() &&
                                           files->is_array()) {
    for (const auto& item : *files) {
      // Only an explicit false drops a file; one without "required" is kept.
      if (!item.is_object() || item.value("required", json()) == false) continue;
      if (auto id = byte_count(item.value("fileID", json()))) file_ids.push_back(*id);
      if (auto id = byte_count(item.value("projectID", json()))) project_ids.push_back(*id);
    }
  }
  auto found = mods::curseforge_post("mods/files", {{"fileIds", file_ids}}, key);
  if (!found) return std::unexpected(found.error());
  auto projects = mods::curseforge_post("mods", {{"modIds", project_ids}}, key);
  if (!projects) return std::unexpected(projects.error());
  // Built before the files are walked, because each file's folder is looked up in it by "modId".
  auto classes = read_class_ids(projects->is_object() ? projects->value("data", json()) : json());
  json data = found->is_object() ? found->value("data", json()) : json();
  if (data.is_array()) {
    for (const auto& item : data) {
      std::string name = text_at(item, "/fileName"_json_pointer);
      std::string url = text_at(item, "/downloadUrl"_json_pointer);
      // A file without an https address, such as a null "downloadUrl", is noted by name and the
      // rest of the pack goes on. The object test must also come before the value() calls below,
      // which throw on anything else.
      if (!item.is_object() || !url.starts_with("https://")) {
        contents.skipped.push_back(name);
        continue;
      }
      std::string folder = folder_of_class(classes, item.value("modId", json()));
      auto sha1 = curseforge_sha1(item);
      // The name is joined to a folder to make a path, so one bad name fails the whole read.
      auto checked = check_file_name(name);
      if (!checked) return std::unexpected(checked.error());
      contents.files.push_back(
          {folder + "/" + name, url, sha1, byte_count(item.value("fileLength", json()))});
    }
  }
  // The manifest names a single folder, which replaces the default instead of adding to it.
  if (auto overrides = manifest.find("overrides");
      manifest.is_object() && overrides != manifest.end() && overrides->is_string())
    contents.override_folders = {overrides->get<std::string>()};
  else
    contents.override_folders = {"overrides"};
  contents.name = text_at(manifest, "/name"_json_pointer);
  contents.loader_version =
      normalize_loader_version(contents.loader, contents.minecraft_version, loader_version);
  return contents;
}

Result<> write_mrpack_index(archive* writer, std::uint64_t size) {
  // The size is stated before any content, so the caller needs the finished index text first.
  return start_zip_file(writer, kIndexEntry, size);
}

}  // namespace cv::packs
