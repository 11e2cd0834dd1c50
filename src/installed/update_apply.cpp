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

// Why a file was not replaced.
enum class Outcome { replaced, failed, name_taken, changed };

// The keys of the files not replaced, by why, in processing order.
struct Unreplaced {
  std::vector<std::string> failed;   // a step failed (the game may hold the file)
  std::vector<std::string> taken;    // another file holds the new name: both kept
  std::vector<std::string> changed;  // another job moved or replaced the old file meanwhile
};

void back_up_worlds(const std::string& instance) {
  try {
    (void)worlds::auto_backup_worlds(instance);  // its zips go to the blocking pool
  } catch (...) {
    // Whatever the backup did, the update goes on.
  }
}

// The final name: the new name, switched off when the old file was.
fs::path final_path(const fs::path& folder, const FoundUpdate& update, const std::string& new_name) {
  const bool was_off = update.file.ends_with(content::kDisabledSuffix);
  return folder / (was_off ? new_name + std::string(content::kDisabledSuffix) : new_name);
}

// No other file may hold the final name, switched on or off (the two would
// share one ledger entry). The old file's own name is the one exception: the
// new version goes over it, and a twin of that name keeps sharing the entry.
bool name_taken(const fs::path& folder, const FoundUpdate& update, const std::string& new_name) {
  const fs::path old_path = folder / update.file;
  if (final_path(folder, update, new_name) == old_path) return false;
  return key_in_use(folder, ledger_key(new_name), old_path);
}

// The download takes its final name, which it never takes from another
// file, then the old file goes. A failure loses neither file.
Outcome place(const fs::path& staged, const fs::path& folder, const FoundUpdate& update,
              const std::string& new_name, content::WaitingDownloads& waiting) {
  const fs::path old_path = folder / update.file;
  const fs::path target = final_path(folder, update, new_name);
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

// The new file's entry carries the old one's title and icon; the old entry
// goes unless the old file's switched twin stays behind to use it.
void record(ContentLedger& ledger, const FoundUpdate& update, const fs::path& placed,
            const std::string& new_name, bool old_twin_stays) {
  Entry old;
  if (auto it = ledger.find(ledger_key(update.file)); it != ledger.end()) {
    old = it->second;
    if (!old_twin_stays) ledger.erase(it);
  }
  ledger[ledger_key(new_name)] = {
      .source = "modrinth",
      .project = update.project,
      .title = old.title.empty() ? describe_content_file(placed, update.kind).title : old.title,
      .icon = old.icon,
      .version = update.version};
}

// The finish of one file as one step: the old file must still be what the
// scan hashed (a removal, a switch, an install or another update may have
// come first; then the download is dropped), the new file goes in, the old
// one out, and the ledger changes for that file at once, so the next job's
// step sees it. Failure: save_step_ledger's.
Result<Outcome> finish(const std::string& instance, const fs::path& folder,
                       const FoundUpdate& update, const std::string& new_name,
                       const fs::path& staged, content::WaitingDownloads& waiting) {
  Outcome outcome = Outcome::changed;
  auto stepped = content_step(instance, [&](ContentStep& step) -> Result<> {
    const fs::path old_path = folder / update.file;
    if (file_stamp(old_path) != update.stamp) return {};
    if (name_taken(folder, update, new_name)) {
      outcome = Outcome::name_taken;
      return {};
    }
    const bool old_twin_stays = key_in_use(folder, ledger_key(update.file), old_path);
    outcome = place(staged, folder, update, new_name, waiting);
    if (outcome != Outcome::replaced) return {};
    const fs::path placed = final_path(folder, update, new_name);
    forget_update(placed);
    if (placed != old_path) note_update(old_path);
    record(step.ledger, update, placed, new_name, old_twin_stays);
    return save_step_ledger(step);
  });
  if (!stepped) return std::unexpected(stepped.error());
  return outcome;
}

// One file's update: its download waits under a hidden name, with no lock
// held, until its finish places it or drops it.
Result<Outcome> replace(const std::string& instance, const fs::path& folder,
                        const FoundUpdate& update, const std::string& new_name) {
  // Not worth a download that could not be placed. The file it started from
  // is looked at first: another update of it that finished since holds the
  // new name with the very file this one would bring.
  if (file_stamp(folder / update.file) != update.stamp) return Outcome::changed;
  if (name_taken(folder, update, new_name)) return Outcome::name_taken;
  content::WaitingDownloads waiting;
  const fs::path staged = waiting.name_beside(final_path(folder, update, new_name));
  if (!net::download_file(
          {.url = update.url, .path = staged, .sha1 = update.sha1, .size = update.size}))
    return Outcome::failed;
  return finish(instance, folder, update, new_name, staged, waiting);
}

std::string named(const std::vector<std::string>& keys) {
  std::string names;
  for (std::size_t i = 0; i < keys.size() && i < kNamedFailures; ++i)
    names += (i ? ", " : "") + keys[i];
  return names;
}

// The first group of files not replaced opens the sentence; each later one
// adds " {} more weren't replaced ({}){why}".
std::string failure_sentence(std::uint64_t count, const Unreplaced& left) {
  const std::string changed = left.changed.size() == 1
                                  ? ": it was removed, switched or changed in the meantime."
                                  : ": they were removed, switched or changed in the meantime.";
  const std::pair<const std::vector<std::string>*, std::string> groups[] = {
      {&left.failed, ". Close Minecraft and try again."},
      {&left.taken, ": a file with the new name is already there, so both were kept."},
      {&left.changed, changed},
  };
  std::string sentence;
  for (const auto& [keys, why] : groups) {
    if (keys->empty()) continue;
    sentence += sentence.empty() ? "Updated " + std::to_string(count) + ", but " +
                                       std::to_string(keys->size()) + " couldn't be replaced ("
                                 : " " + std::to_string(keys->size()) + " more weren't replaced (";
    sentence += named(*keys) + ")" + why;
  }
  return sentence;
}

}  // namespace

Result<std::uint64_t> update_mods(const std::string& instance, const std::vector<std::string>& files) {
  const std::set<std::string> requested(files.begin(), files.end());
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content,
                               requested.size() == 1
                                   ? std::string("Updating a mod")
                                   : "Updating " + std::to_string(requested.size()) + " mods");
  if (!busy) return std::unexpected(busy.error());
  auto game = mc::game_dir(instance);
  if (!game) return fail(game.error().message);
  back_up_worlds(instance);
  auto scanned = hash_content_files(*game);
  if (!scanned) return std::unexpected(scanned.error());
  auto found = find_updates(instance, *scanned, requested);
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

  std::uint64_t count = 0;
  Unreplaced left;
  for (std::size_t i = 0; i < found->size(); ++i) {
    const auto& update = (*found)[i];
    const auto& [folder, name] = targets[i];
    auto outcome = replace(instance, folder, update, name);
    if (!outcome) return std::unexpected(outcome.error());
    switch (*outcome) {
      case Outcome::replaced: ++count; break;
      case Outcome::failed: left.failed.push_back(ledger_key(update.file)); break;
      case Outcome::name_taken: left.taken.push_back(ledger_key(update.file)); break;
      case Outcome::changed: left.changed.push_back(ledger_key(update.file)); break;
    }
  }
  // Each replaced file saved the ledger in its step; with none, it is still
  // written once, as after any update.
  if (count == 0)
    if (auto saved = change_content_ledger(instance, [](ContentLedger&) { return true; }); !saved)
      return std::unexpected(saved.error());
  if (!left.failed.empty() || !left.taken.empty() || !left.changed.empty())
    return fail(failure_sentence(count, left));
  return count;
}

}  // namespace cv::installed
