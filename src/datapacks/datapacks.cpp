/*
 * Translates between a pack's place on disk and its "world/pack" id. datapack_item joins the two
 * names into the id; datapack_path splits it at the first slash and checks each half before either
 * becomes part of a path.
 */
#include "datapacks/datapacks.hpp"

#include "content/kinds.hpp"
#include "installed/ledger.hpp"
#include "base/path_checks.hpp"
#include "mc/instance.hpp"

namespace cv::datapacks {

Result<std::filesystem::path> datapack_path(std::string_view instance, std::string_view id) {
  auto slash = id.find('/');
  if (slash == std::string_view::npos) return fail("Unknown data pack.");
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  auto world = check_file_name(id.substr(0, slash));
  if (!world) return std::unexpected(world.error());
  auto pack = check_file_name(id.substr(slash + 1));
  if (!pack) return std::unexpected(pack.error());
  return *game / "saves" / *world / "datapacks" / *pack;
}

installed::InstalledItem datapack_item(std::string_view world, std::string_view pack) {
  installed::InstalledItem item;
  item.file = std::string(world) + "/" + std::string(pack);
  item.kind = "datapack";
  item.enabled = !pack.ends_with(content::kDisabledSuffix);
  // The ".disabled" has to go first, as it hides the ".zip" before it: "a.zip.disabled" gives "a".
  // An upper-case ".ZIP" stays in the title.
  std::string title = installed::ledger_key(pack);
  while (title.ends_with(".zip")) title.resize(title.size() - 4);
  item.title = std::move(title);
  item.description = "In " + std::string(world);
  return item;
}

}  // namespace cv::datapacks
