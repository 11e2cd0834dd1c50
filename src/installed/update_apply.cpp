#include "installed/update_apply.hpp"
#include "installed/commands.hpp"

#include <filesystem>
#include <set>

#include "content/kinds.hpp"
#include "installed/description.hpp"
#include "installed/ledger.hpp"
#include "installed/updates.hpp"
#include "base/runtime.hpp"
#include "base/path_checks.hpp"
#include "base/state_files.hpp"
#include "mc/instance.hpp"
#include "mc/preparation.hpp"
#include "net/download.hpp"
#include "worlds/backups.hpp"

namespace fs = std::filesystem;

namespace cv::installed {
namespace {

constexpr std::size_t kNamedFailures = 3;

struct Replaced {
  std::string old_key;
  std::string new_key;
  FoundUpdate update;
  std::string described_title;  // read from the new file, used when no entry has one
};

void back_up_worlds(const std::string& instance) {
  try {
    (void)run_blocking([&] { return worlds::auto_backup_worlds(instance); });
  } catch (...) {
    // Whatever the backup did, the update goes on.
  }
}

// Download, switch the new file off when the old was, then delete the old
// one. A file already under the switched-off name is kept (a plain rename
// would replace it): the download goes and the old file stays. The old file
// goes only once the new one is in place, so a failure loses neither.
bool replace(const fs::path& folder, const FoundUpdate& update, const std::string& new_name) {
  const fs::path old_path = folder / update.file;
  const fs::path new_path = folder / new_name;
  const bool was_off = update.file.ends_with(content::kDisabledSuffix);
  const fs::path final_path =
      was_off ? folder / (new_name + std::string(content::kDisabledSuffix)) : new_path;
  if (!net::download_file({.url = update.url, .path = new_path, .sha1 = update.sha1, .size = update.size}))
    return false;
  std::error_code ec;
  if (was_off) {
    // Under the same name the old file holds the name the new one takes: the
    // rename replaces it in one step.
    bool moved = false;
    if (old_path == final_path) {
      fs::rename(new_path, final_path, ec);
      moved = !ec;
    } else {
      moved = bool(rename_no_replace(new_path, final_path));
    }
    if (!moved) {
      fs::remove(new_path, ec);
      return false;
    }
  }
  if (old_path != new_path && old_path != final_path && !fs::remove(old_path, ec)) return false;
  return true;
}

std::string failure_sentence(std::uint64_t count, const std::vector<std::string>& failed) {
  std::string named;
  for (std::size_t i = 0; i < failed.size() && i < kNamedFailures; ++i)
    named += (i ? ", " : "") + failed[i];
  return "Updated " + std::to_string(count) + ", but " + std::to_string(failed.size()) +
         " couldn't be replaced (" + named + "). Close Minecraft and try again.";
}

}  // namespace

Result<std::uint64_t> update_mods(const std::string& instance, const std::vector<std::string>& files) {
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content);
  if (!busy) return std::unexpected(busy.error());
  auto game = mc::game_dir(instance);
  if (!game) return fail(game.error().message);
  back_up_worlds(instance);
  auto scanned = hash_content_files(*game);
  if (!scanned) return std::unexpected(scanned.error());
  auto found = find_updates(instance, *scanned, std::set<std::string>(files.begin(), files.end()));
  if (!found) return std::unexpected(found.error());

  // Every folder and new name is checked first: a refusal halfway would leave
  // replaced files without entries.
  std::vector<std::pair<fs::path, std::string>> targets;
  for (const auto& update : *found) {
    auto folder = content::content_folder(update.kind);
    if (!folder) return std::unexpected(folder.error());
    auto name = check_file_name(update.filename);
    if (!name) return std::unexpected(name.error());
    targets.emplace_back(*game / *folder, *name);
  }

  std::vector<Replaced> replaced;
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < found->size(); ++i) {
    const auto& update = (*found)[i];
    const auto& [folder, name] = targets[i];
    if (!replace(folder, update, name)) {
      failed.push_back(ledger_key(update.file));
      continue;
    }
    const bool was_off = update.file.ends_with(content::kDisabledSuffix);
    const fs::path final_path = folder / (was_off ? name + std::string(content::kDisabledSuffix) : name);
    replaced.push_back({ledger_key(update.file), ledger_key(name), update,
                        describe_content_file(final_path, update.kind).title});
  }

  auto saved = change_content_ledger(instance, [&](ContentLedger& ledger) {
    for (const auto& r : replaced) {
      Entry old;
      if (auto it = ledger.find(r.old_key); it != ledger.end()) {
        old = it->second;
        ledger.erase(it);
      }
      ledger[r.new_key] = {.source = "modrinth",
                           .project = r.update.project,
                           .title = old.title.empty() ? r.described_title : old.title,
                           .icon = old.icon,
                           .version = r.update.version};
    }
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  if (!failed.empty()) return fail(failure_sentence(replaced.size(), failed));
  return static_cast<std::uint64_t>(replaced.size());
}

}  // namespace cv::installed
