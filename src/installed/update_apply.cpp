#include "installed/update_apply.hpp"
#include "installed/commands.hpp"

#include <filesystem>
#include <set>

#include "content/kinds.hpp"
#include "content/waiting_downloads.hpp"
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
  bool old_key_in_use = false;  // the old file's switched twin is still there
};

// Why a file was not replaced.
enum class Outcome { replaced, failed, name_taken };

void back_up_worlds(const std::string& instance) {
  try {
    (void)run_blocking([&] { return worlds::auto_backup_worlds(instance); });
  } catch (...) {
    // Whatever the backup did, the update goes on.
  }
}

// The final name: the new name, switched off when the old file was.
fs::path final_path(const fs::path& folder, const FoundUpdate& update, const std::string& new_name) {
  const bool was_off = update.file.ends_with(content::kDisabledSuffix);
  return folder / (was_off ? new_name + std::string(content::kDisabledSuffix) : new_name);
}

// The download waits under a hidden name until it is whole, then takes the
// final name, which no other file may hold (switched on or off: the two would
// share one ledger entry); then the old file goes. The one replacement is of
// the old file by its new version under the same name. A failure loses
// neither file.
Outcome replace(const fs::path& folder, const FoundUpdate& update, const std::string& new_name) {
  const fs::path old_path = folder / update.file;
  const fs::path target = final_path(folder, update, new_name);
  if (key_in_use(folder, ledger_key(new_name), old_path)) return Outcome::name_taken;
  content::WaitingDownloads waiting;
  const fs::path staged = waiting.name_beside(target);
  if (!net::download_file({.url = update.url, .path = staged, .sha1 = update.sha1, .size = update.size}))
    return Outcome::failed;
  std::error_code ec;
  if (target == old_path) {
    fs::rename(staged, target, ec);
    if (ec) return Outcome::failed;
    waiting.placed(staged);
    return Outcome::replaced;
  }
  if (!rename_no_replace(staged, target))
    return fs::exists(fs::symlink_status(target, ec)) ? Outcome::name_taken : Outcome::failed;
  waiting.placed(staged);
  // Left beside the new file when it cannot go, as a failure.
  if (!fs::remove(old_path, ec)) return Outcome::failed;
  return Outcome::replaced;
}

std::string named(const std::vector<std::string>& keys) {
  std::string names;
  for (std::size_t i = 0; i < keys.size() && i < kNamedFailures; ++i)
    names += (i ? ", " : "") + keys[i];
  return names;
}

// failed: a step failed (the game may hold the file); taken: another file
// holds the new name, so both were kept.
std::string failure_sentence(std::uint64_t count, const std::vector<std::string>& failed,
                             const std::vector<std::string>& taken) {
  const std::string updated = "Updated " + std::to_string(count) + ", but ";
  if (failed.empty())
    return updated + std::to_string(taken.size()) + " couldn't be replaced (" + named(taken) +
           "): a file with the new name is already there, so both were kept.";
  std::string sentence = updated + std::to_string(failed.size()) + " couldn't be replaced (" +
                         named(failed) + "). Close Minecraft and try again.";
  if (!taken.empty())
    sentence += " " + std::to_string(taken.size()) + " more weren't replaced (" + named(taken) +
                "): a file with the new name is already there, so both were kept.";
  return sentence;
}

}  // namespace

Result<std::uint64_t> update_mods(const std::string& instance, const std::vector<std::string>& files) {
  auto busy = mc::mark_busy_as(
      instance, mc::JobKind::content,
      files.size() == 1 ? std::string("Updating a mod") : "Updating " + std::to_string(files.size()) + " mods");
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
  std::vector<std::string> failed, taken;
  for (std::size_t i = 0; i < found->size(); ++i) {
    const auto& update = (*found)[i];
    const auto& [folder, name] = targets[i];
    const std::string old_key = ledger_key(update.file);
    switch (replace(folder, update, name)) {
      case Outcome::failed: failed.push_back(old_key); continue;
      case Outcome::name_taken: taken.push_back(old_key); continue;
      case Outcome::replaced: break;
    }
    replaced.push_back({old_key, ledger_key(name), update,
                        describe_content_file(final_path(folder, update, name), update.kind).title,
                        key_in_use(folder, old_key)});
  }

  auto saved = change_content_ledger(instance, [&](ContentLedger& ledger) {
    for (const auto& r : replaced) {
      Entry old;
      if (auto it = ledger.find(r.old_key); it != ledger.end()) {
        old = it->second;
        // The twin the old file leaves behind keeps its entry.
        if (!r.old_key_in_use) ledger.erase(it);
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
  if (!failed.empty() || !taken.empty())
    return fail(failure_sentence(replaced.size(), failed, taken));
  return static_cast<std::uint64_t>(replaced.size());
}

}  // namespace cv::installed
