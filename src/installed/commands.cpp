#include "installed/commands.hpp"

#include <filesystem>
#include <optional>

#include "base/os_error.hpp"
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

// The removal's finish, as one step: what the page named is looked at again
// here, so an update, a switch or an install that finished first is seen.
Result<> remove_in_step(ContentStep& step, const std::string& instance, const fs::path& path) {
  const std::string file = path.filename().string();
  const std::string key = ledger_key(file);
  std::error_code ec;
  const bool gone = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
  // The entry is the file's switched on and off: it goes only with the last.
  if (key_in_use(path.parent_path(), key, path)) {
    // The page's list is older than a switch: the file it named is gone.
    if (gone)
      return fail(file.ends_with(content::kDisabledSuffix)
                      ? "Couldn't remove it: it was switched on in the meantime."
                      : "Couldn't remove it: it was switched off in the meantime.");
    auto deleted = delete_content(path);
    if (!deleted) return fail(removal_failure(instance, deleted.error().message));
    return {};
  }
  // The entry goes first: a ledger that cannot be written (a full disk)
  // leaves the file in place too, never an entry whose file is gone.
  auto found = step.ledger.find(key);
  std::optional<Entry> taken;
  if (found != step.ledger.end()) {
    taken = std::move(found->second);
    step.ledger.erase(found);
    if (auto dropped = save_step_ledger(step); !dropped) return dropped;
  }
  if (gone) return {};
  auto deleted = delete_content(path);
  if (deleted) return {};
  if (taken) {
    step.ledger.emplace(key, *taken);
    (void)save_step_ledger(step);
  }
  return fail(removal_failure(instance, deleted.error().message));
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
  return content_step(instance, [&](ContentStep&) {
    return content::toggle_content(instance, kind, file);
  });
}

Result<> remove_mod(std::string instance, std::string kind, std::string file) {
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content, "Removing " + file);
  if (!busy) return std::unexpected(busy.error());
  auto path = content::content_file_path(instance, kind, file);
  if (!path) return std::unexpected(path.error());
  return content_step(instance,
                      [&](ContentStep& step) { return remove_in_step(step, instance, *path); });
}

}  // namespace cv::installed
