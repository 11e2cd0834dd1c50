/*
 * Turns a version's asset index into downloads, and later into the folder the game reads.
 * prepare_assets fetches and parses the index at once, because its contents decide the rest of the
 * list, but only queues the objects. prepare_assets_folder therefore belongs after that queue has
 * been downloaded: for the older index kinds it copies objects out of the store, where they lie by
 * hash, to their readable names. Nothing is shared between calls but the files on disk.
 */
#include "mc/assets.hpp"

#include <algorithm>
#include <cctype>

#include "base/endpoints.hpp"
#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"
#include "net/overrides.hpp"

namespace cv::mc {
namespace {

namespace fs = std::filesystem;

// The hash of an object: a SHA-1, 40 hexadecimal digits in either case.
std::optional<std::string> object_hash(const json& object) {
  auto hash = json_nonempty_string(object, "hash");
  // Length and digits are both checked because the hash becomes part of a path and a URL: no
  // separator or dot gets through.
  if (!hash || hash->size() != 40) return std::nullopt;
  bool hex = std::all_of(hash->begin(), hash->end(),
                         [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (!hex) return std::nullopt;
  return hash;
}

const json& objects_of(const json& index) {
  // Static because a reference to it is returned. A missing or mistyped "objects" reads as an
  // empty list, so callers loop zero times.
  static const json none = json::object();
  if (!index.is_object()) return none;
  auto it = index.find("objects");
  return it != index.end() && it->is_object() ? *it : none;
}

// Only a JSON true counts; 1 or "true" reads as false, like an absent key.
bool flag(const json& index, std::string_view key) {
  if (!index.is_object()) return false;
  auto it = index.find(key);
  return it != index.end() && it->is_boolean() && it->get<bool>();
}

std::string lower(std::string text) {
  // The inner cast matters: tolower is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

fs::path assets_dir() { return data_dir() / "assets"; }

fs::path asset_object_path(std::string_view hash) {
  return assets_dir() / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

Result<AssetIndex> prepare_assets(const VersionDocument& document, DownloadList& downloads) {
  if (!document.asset_index) return fail("This version has no asset list.");
  const AssetIndexSource& source = *document.asset_index;
  AssetIndex index{source.id, json()};
  // The id becomes a file name here and a folder name for virtual assets, so it is checked before
  // either path is built.
  if (auto named = check_name(index.id); !named) return std::unexpected(named.error());

  fs::path file = assets_dir() / "indexes" / (index.id + ".json");
  if (!game_file_present(file, source.file.size)) {
    auto got = net::download_file({source.file.url, file, source.file.sha1, source.file.size});
    if (!got) return std::unexpected(got.error());
  }
  auto read = read_json_file(file);
  if (!read) return fail("The asset list couldn't be read.");
  index.document = std::move(*read);

  std::string_view base = endpoints().asset_base;
  // Collected apart, so that a bad hash halfway leaves the caller's list as it was.
  DownloadList objects;
  for (const auto& [name, object] : objects_of(index.document).items()) {
    // Skipped, the object would be missing from a check that says it is done.
    auto hash = object_hash(object);
    if (!hash)
      return fail("The asset list couldn't be read: \"" + excerpt(name) +
                  "\" has no proper hash.");
    // A hash "AB12..." gives the folder "AB": URL and path keep the index's case, and only the
    // digest to compare is lowered.
    std::string prefix = hash->substr(0, 2);
    // The queue compares lower-case digests; the index may write either case.
    objects.push_back({std::string(base) + prefix + "/" + *hash, asset_object_path(*hash),
                       lower(*hash), json_size(object)});
  }
  downloads.insert(downloads.end(), std::make_move_iterator(objects.begin()),
                   std::make_move_iterator(objects.end()));
  return index;
}

Result<> copy_legacy_assets(const json& index, const fs::path& target) {
  for (const auto& [name, object] : objects_of(index).items()) {
    auto hash = object_hash(object);
    if (!hash) continue;
    auto safe = check_relative_path(name);
    if (!safe) return std::unexpected(safe.error());
    fs::path copy = net::game_path(target, *safe);
    std::error_code ec;
    // The status is that of a link itself, so even a dangling link counts as there and is kept.
    if (fs::exists(fs::symlink_status(copy, ec))) continue;
    fs::create_directories(copy.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    // A virtual folder is shared: another check may be filling it now.
    if (auto copied = copy_into_place(asset_object_path(*hash), copy); !copied) return copied;
  }
  return {};
}

Result<fs::path> prepare_assets_folder(std::string_view instance_id, const AssetIndex& index) {
  fs::path folder;
  // Tested first, so an index with both flags set goes to the instance's "resources".
  if (flag(index.document, "map_to_resources")) {
    auto game = game_dir(instance_id);
    if (!game) return std::unexpected(game.error());
    folder = *game / "resources";
  } else if (flag(index.document, "virtual")) {
    folder = assets_dir() / "virtual" / index.id;
  } else {
    return assets_dir();
  }
  auto copied = copy_legacy_assets(index.document, folder);
  if (!copied) return std::unexpected(copied.error());
  return folder;
}

}  // namespace cv::mc
