#include "installed/commands.hpp"

#include <filesystem>
#include <optional>

#include "base/digest.hpp"
#include "base/os_error.hpp"
#include "base/runtime.hpp"
#include "base/state_files.hpp"
#include "content/kinds.hpp"
#include "installed/ledger.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

// Deleted outright, not moved to the Trash. A link to a folder is not
// followed: only the link goes. Failure: the system's text.
Result<> delete_content(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return fail(os_error_text(ec));
  if (status.type() == fs::file_type::directory)
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

std::string removal_failure(const std::string& instance, const std::string& system_text) {
  if (mc::is_running(instance)) return "Couldn't remove it. Close Minecraft first if it's running.";
  return "Couldn't remove it: " + system_text;
}

bool is_gone(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// Why the file the page named is not there: the page's list is older than
// an update, a switch or a removal. The update is not followed to its new
// file: the player confirmed the file the list showed.
std::string gone_failure(const std::string& couldnt, const fs::path& path) {
  const std::string file = path.filename().string();
  if (was_updated(path)) return couldnt + ": it was updated in the meantime.";
  if (key_in_use(path.parent_path(), ledger_key(file), path))
    return couldnt + (file.ends_with(content::kDisabledSuffix)
                          ? ": it was switched on in the meantime."
                          : ": it was switched off in the meantime.");
  return couldnt + ": it was removed in the meantime.";
}

// A folder (an unpacked pack) is only moved aside here, under a hidden name
// that no list shows and the next start sweeps; its deletion, which may be
// long, comes after the step, so no other job's step waits for it.
Result<> delete_or_move_aside(const fs::path& path, fs::path& aside) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::directory) return delete_content(path);
  const fs::path hidden =
      path.parent_path() / content::waiting_download_name(path.filename().string());
  if (auto moved = rename_no_replace(path, hidden); !moved) return moved;
  aside = hidden;
  return {};
}

// The removal's finish, as one step: what the page named is looked at again
// here, so an update, a switch or an install that finished first is seen.
Result<> remove_in_step(ContentStep& step, const std::string& instance, const fs::path& path,
                        fs::path& aside) {
  const std::string key = ledger_key(path.filename().string());
  const fs::path folder = path.parent_path();
  auto found = step.ledger.find(key);
  if (is_gone(path)) {
    // An entry that neither of its names holds any more goes without a word,
    // whatever a note says: its file went outside the launcher.
    if (found == step.ledger.end() || key_in_use(folder, key, path))
      return fail(gone_failure("Couldn't remove it", path));
    forget_update(path);
    step.ledger.erase(found);
    return save_step_ledger(step);
  }
  forget_update(path);
  // The entry is the file's switched on and off: it goes only with the last.
  if (key_in_use(folder, key, path)) {
    auto deleted = delete_or_move_aside(path, aside);
    if (!deleted) return fail(removal_failure(instance, deleted.error().message));
    return {};
  }
  // The entry goes first: a ledger that cannot be written (a full disk)
  // leaves the file in place too, never an entry whose file is gone.
  std::optional<Entry> taken;
  if (found != step.ledger.end()) {
    taken = std::move(found->second);
    step.ledger.erase(found);
    if (auto dropped = save_step_ledger(step); !dropped) return dropped;
  }
  auto deleted = delete_or_move_aside(path, aside);
  if (deleted) return {};
  if (taken) {
    step.ledger.emplace(key, *taken);
    (void)save_step_ledger(step);
  }
  return fail(removal_failure(instance, deleted.error().message));
}

// The switch where a file already has the name it would take (an install can
// put x.jar beside a recorded x.jar.disabled): when the two are the same
// bytes, the one named goes and the other is what the player asked for; any
// other pair stays as it is and the player is told.
Result<> switch_onto(const std::string& instance, const fs::path& path, const fs::path& other) {
  std::error_code ec;
  const bool both_files = fs::symlink_status(path, ec).type() == fs::file_type::regular &&
                          fs::symlink_status(other, ec).type() == fs::file_type::regular;
  const auto bytes = both_files ? file_sha1(path) : std::nullopt;
  if (!bytes || bytes != file_sha1(other))
    return fail("Couldn't switch it: a different " + other.filename().string() +
                " is already there. Remove one of the two first.");
  if (!fs::remove(path, ec)) return fail(content::switch_failure(instance, os_error_text(ec)));
  return {};
}

}  // namespace

Result<std::vector<InstalledItem>> list_mods(std::string instance) {
  return list_installed(instance);
}

Result<> toggle_mod(std::string instance, std::string kind, std::string file) {
  const bool off = file.ends_with(content::kDisabledSuffix);
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content,
                               (off ? "Switching on " : "Switching off ") + ledger_key(file));
  if (!busy) return std::unexpected(busy.error());
  return content_step(instance, [&](ContentStep&) -> Result<> {
    auto path = content::content_file_path(instance, kind, file);
    if (!path) return std::unexpected(path.error());
    if (is_gone(*path)) return fail(gone_failure("Couldn't switch it", *path));
    const fs::path other = path->parent_path() / content::toggled_name(file);
    auto switched = is_gone(other) ? content::toggle_content(instance, kind, file)
                                   : switch_onto(instance, *path, other);
    if (switched) forget_update(*path);
    return switched;
  });
}

Result<> remove_mod(std::string instance, std::string kind, std::string file) {
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content, "Removing " + file);
  if (!busy) return std::unexpected(busy.error());
  auto path = content::content_file_path(instance, kind, file);
  if (!path) return std::unexpected(path.error());
  fs::path aside;
  auto removed = content_step(
      instance, [&](ContentStep& step) { return remove_in_step(step, instance, *path, aside); });
  // Out of the list already, so the removal answers and the instance is free
  // while the folder goes; what a failure or the launcher's end leaves here,
  // the next start sweeps.
  if (!aside.empty())
    spawn_blocking([aside] {
      std::error_code ec;
      fs::remove_all(aside, ec);
    });
  return removed;
}

}  // namespace cv::installed
