/*
 * Stores the named sets of an instance and lists its mod files. read_sets and change_sets both
 * find the file through sets_path and decode it with parse_sets, but treat damage differently:
 * reading answers an empty map, changing first moves the file aside. mod_files is independent of
 * "sets.json" and looks only at the folder.
 */
#include "sets/sets.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/paths.hpp"
#include "content/kinds.hpp"
#include "files/listing.hpp"
#include "installed/ledger.hpp"
#include "base/json_records.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "mc/instance.hpp"

namespace cv::sets {
namespace {

namespace fs = std::filesystem;

Result<fs::path> sets_path(std::string_view instance) {
  auto folder = instance_dir(instance);
  if (!folder) return std::unexpected(folder.error());
  return *folder / "sets.json";
}

ordered_json sets_to_json(const SetMap& sets) {
  ordered_json out = ordered_json::object();
  for (const auto& [name, mods] : sets) out[name] = mods;
  return out;
}

}  // namespace

std::optional<SetMap> parse_sets(std::string_view text) {
  // A set saved twice under one name: the later list stands.
  auto value =
      parse_strict_allowing(text, [](std::size_t depth, const std::string&) { return depth == 1; });
  if (!value || !value->is_object()) return std::nullopt;
  SetMap sets;
  for (auto it = value->begin(); it != value->end(); ++it) {
    // One wrong value rejects the whole text: {"a": ["x.jar"], "b": 3} gives nothing, not just
    // "a".
    if (!it.value().is_array()) return std::nullopt;
    std::vector<std::string> mods;
    for (const auto& mod : it.value()) {
      if (!mod.is_string()) return std::nullopt;
      mods.push_back(mod.get<std::string>());
    }
    sets.emplace(it.key(), std::move(mods));
  }
  return sets;
}

Result<SetMap> read_sets(std::string_view instance) {
  auto path = sets_path(instance);
  if (!path) return std::unexpected(path.error());
  auto bytes = read_state_bytes(*path);
  if (!bytes) return SetMap{};
  return parse_sets(*bytes).value_or(SetMap{});
}

Result<> change_sets(std::string_view instance, const std::function<Result<>(SetMap&)>& change) {
  auto path = sets_path(instance);
  if (!path) return std::unexpected(path.error());
  // `held` must live until the write below is done. Without it two saves at once could start from
  // the same map, and the later write would drop the other's set.
  auto held = lock_state_file(*path);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to nowhere counts as there.
  bool there = fs::symlink_status(*path, ec).type() != fs::file_type::not_found && !ec;
  auto bytes = read_state_bytes(*path);
  std::optional<SetMap> sets = bytes ? parse_sets(*bytes) : std::nullopt;
  // Has to come before the write, which would otherwise replace the only copy of the damaged sets.
  // If the move fails, nothing is written.
  if (there && !sets)
    if (auto moved = move_aside_unreadable(*path); !moved) return moved;
  SetMap current = sets.value_or(SetMap{});
  if (auto changed = change(current); !changed) return changed;
  return write_json_file(*path, sets_to_json(current));
}

Result<std::vector<ModFile>> mod_files(std::string_view instance) {
  auto game = mc::game_dir(instance);
  if (!game) return std::unexpected(game.error());
  const fs::path mods = *game / "mods";
  std::vector<ModFile> found;
  files::for_each_entry(mods, [&](std::string_view name, const struct stat& own) {
    struct stat target = own;
    // For a link the target decides, so its type is looked up anew; a link whose target cannot be
    // reached is passed over.
    if (S_ISLNK(own.st_mode) && ::stat((mods / std::string(name)).c_str(), &target) != 0) return;
    if (!S_ISREG(target.st_mode)) return;
    std::string base = installed::ledger_key(name);
    // Exactly so: old Forge mods came as zips, and "C.JAR" is no mod of a set.
    if (!base.ends_with(".jar") && !base.ends_with(".zip")) return;
    // `file` keeps the raw bytes, which a rename needs, while `base` is made valid text for the
    // JSON. "x.jar.disabled.disabled" gets the base "x.jar" and is off.
    found.push_back({std::string(name), utf8_lossy(base), !name.ends_with(content::kDisabledSuffix)});
  });
  return found;
}

}  // namespace cv::sets
