#include "moving/move.hpp"
#include "moving/commands.hpp"

#include <optional>

#include "content/kinds.hpp"
#include "imports/copy.hpp"
#include "installed/ledger.hpp"
#include "base/events.hpp"
#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"
#include "mc/instance_store.hpp"
#include "mc/loader_versions.hpp"
#include "mc/loaders.hpp"
#include "mc/preparation.hpp"
#include "mods/install.hpp"
#include "moving/move_check.hpp"
#include "mc/running_games.hpp"
#include "waiting/waiting.hpp"

namespace cv::moving {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameCharacters = 36;

bool already_installed(std::string_view instance_id, const MoveMod& mod) {
  for (const auto& [key, entry] : installed::load_content_ledger(instance_id))
    if (entry.source == mod.source && entry.project == mod.project) return true;
  return false;
}

void install_ready(const std::string& id, const std::vector<MoveMod>& ready,
                   std::vector<std::string>& failed) {
  for (std::size_t i = 0; i < ready.size(); ++i) {
    const MoveMod& mod = ready[i];
    emit_progress(id, kStageAddingMods, i, ready.size());
    if (already_installed(id, mod)) continue;  // a dependency of an earlier one
    auto files = mods::install_project(id, mod.source, mod.project, "mod", mod.title, mod.icon,
                                       std::nullopt);
    if (!files) {
      failed.push_back(mod.title);
      continue;
    }
    if (mod.file.ends_with(content::kDisabledSuffix) && !files->empty())
      (void)content::toggle_content(id, "mod", files->front());
  }
}

// Each arrives switched off under one ".disabled"; a failed copy leaves it out.
void copy_unknown(const fs::path& from, const fs::path& to, const std::vector<MoveMod>& unknown) {
  for (const auto& mod : unknown) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::path place = to / (installed::ledger_key(mod.file) + std::string(content::kDisabledSuffix));
    (void)imports::copy_regular_file(from / mod.file, place);
  }
}

}  // namespace

std::string moved_name(std::string_view old_name, std::string_view target) {
  auto cut = old_name.find(" (");
  std::string base = first_characters(old_name.substr(0, cut), kNameCharacters);
  return base + " (" + std::string(target) + ")";
}

Result<MoveResult> move_instance(std::string instance_id, std::string target) {
  // Marked first: a launch marks before it starts the game, so once the mark
  // is ours a game that is not in the running list cannot appear until the
  // copy is done; and the record read under it is the one every job that
  // changes or removes it has left.
  auto busy = mc::mark_busy(instance_id, "Moving to " + std::string(target));
  if (!busy) return std::unexpected(busy.error());
  auto old = mc::load_instance(instance_id);
  if (!old) return std::unexpected(old.error());
  if (!old->dev.empty()) return fail("The dev client runs its own project; it can't be moved.");
  if (mc::is_running(instance_id)) return fail("Close Minecraft first, so the worlds are copied whole.");
  if (auto named = check_name(target); !named) return std::unexpected(named.error());
  auto lists = mods_for_target(*old, target);
  if (!lists) return std::unexpected(lists.error());

  std::string loader_version;
  if (!mc::is_vanilla(old->loader)) {
    auto listed = mc::loader_versions(old->loader, target);
    if (!listed) return std::unexpected(listed.error());
    if (listed->empty())
      return fail(std::string(mc::loader_display_name(old->loader)) +
                  " has no build for Minecraft " + target + " yet.");
    loader_version = listed->front();
  }
  auto old_game = mc::game_dir(instance_id);
  if (!old_game) return std::unexpected(old_game.error());
  // The mods are installed anew for the target, so their folder stays behind.
  auto made = imports::new_instance_from_folder(
      {.name = moved_name(old->name, target), .version = target, .loader = old->loader,
       .loader_version = loader_version,
       .fill = [&](mc::Instance& record) { record.memory_mb = old->memory_mb; },
       .source = *old_game, .extra_names = {"mods"}, .job = "Copying from " + old->name});
  if (!made) return std::unexpected(made.error());
  // The new instance stays marked until it is whole.
  const std::string id = made->instance.id;
  auto new_game = mc::game_dir(id);
  if (!new_game) return std::unexpected(new_game.error());
  // The last read of the old instance: it is free again before the downloads.
  copy_unknown(*old_game / "mods", *new_game / "mods", lists->unknown);
  busy->release();

  MoveResult result;
  install_ready(id, lists->ready, result.failed);
  if (!lists->missing.empty()) {
    auto folder = instance_dir(id);
    if (!folder) return std::unexpected(folder.error());
    std::vector<waiting::Waiting> list;
    for (const auto& mod : lists->missing)
      list.push_back({mod.source, mod.project, mod.title, mod.icon});
    auto written = waiting::write_waiting(*folder / waiting::kWaitingFile, list);
    if (!written) return std::unexpected(written.error());
  }
  result.waiting = lists->missing.size();
  emit_progress(id, kStageReady, 0, 0);
  auto loaded = mc::load_instance(id);
  if (!loaded) return std::unexpected(loaded.error());
  result.instance = std::move(*loaded);
  return result;
}

}  // namespace cv::moving
