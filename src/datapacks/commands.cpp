/*
 * Lists, switches and deletes the data packs in an instance's worlds. Listing turns each folder
 * entry into an item through datapack_item, whose file field "world/pack" is the id the other two
 * calls take and resolve through datapack_path. The on/off state is kept in the file name alone,
 * so a toggle also changes the id: the one the caller passed no longer leads to the pack, and the
 * list has to be read again.
 */
#include "datapacks/commands.hpp"

#include <algorithm>
#include <system_error>

#include "base/state_files.hpp"
#include "content/kinds.hpp"
#include "datapacks/datapacks.hpp"
#include "files/listing.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "mc/instance.hpp"

namespace cv::datapacks {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result<std::vector<installed::InstalledItem>> list_datapacks(std::string instance) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  // Keeps the sort key beside its item, so the title is lowered once per pack and not in each
  // comparison.
  struct Listed {
    installed::InstalledItem item;
    std::string key;  // the lower-cased title
  };
  std::vector<Listed> listed;
  const fs::path saves = *game / "saves";
  // Any entry of "saves" counts as a world, "level.dat" or not.
  files::for_each_entry(saves, [&](std::string_view world_name, const struct stat&) {
    std::string world = utf8_lossy(world_name);
    files::for_each_entry(saves / std::string(world_name) / "datapacks",
                          [&](std::string_view pack_name, const struct stat&) {
                            auto item = datapack_item(world, utf8_lossy(pack_name));
                            std::string key = lower_text(item.title);
                            listed.push_back({std::move(item), std::move(key)});
                          });
  });
  std::ranges::stable_sort(listed, {}, &Listed::key);
  std::vector<installed::InstalledItem> items;
  items.reserve(listed.size());
  for (auto& entry : listed) items.push_back(std::move(entry.item));
  return items;
}

Result<> toggle_datapack(std::string instance, std::string file) {
  auto path = datapack_path(instance, file);
  if (!path) return std::unexpected(path.error());
  std::string name = path->filename().native();
  const auto off = content::kDisabledSuffix;
  // "a.zip" becomes "a.zip.disabled" and back. Just one suffix comes off, so "a.disabled.disabled"
  // turns into "a.disabled" and still counts as off.
  std::string renamed = name.ends_with(off) ? name.substr(0, name.size() - off.size())
                                            : name + std::string(off);
  if (auto moved = rename_no_replace(*path, path->parent_path() / renamed); !moved)
    return fail(content::switch_failure(instance, moved.error().message));
  return {};
}

Result<> remove_datapack(std::string instance, std::string file) {
  auto path = datapack_path(instance, file);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The entry itself, not what a link leads to: a linked pack goes as a link.
  auto own = fs::symlink_status(*path, ec);
  bool removed = false;
  // On an error remove_all returns the largest possible count, so the count alone would pass for
  // success and ec is tested too.
  if (!ec && own.type() == fs::file_type::directory)
    removed = fs::remove_all(*path, ec) > 0 && !ec;
  else if (!ec)
    removed = fs::remove(*path, ec) && !ec;
  if (!removed) return fail("Couldn't remove it. Close Minecraft first if it's running.");
  return {};
}

}  // namespace cv::datapacks
