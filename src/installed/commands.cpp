#include "installed/commands.hpp"

#include <filesystem>

#include "content/kinds.hpp"
#include "installed/ledger.hpp"
#include "mc/preparation.hpp"

namespace cv::installed {
namespace {

namespace fs = std::filesystem;

// Deleted outright, not moved to the Trash. A link to a folder is not
// followed: only the link goes.
bool delete_content(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return false;
  if (status.type() == fs::file_type::directory) {
    fs::remove_all(path, ec);
    return !ec;
  }
  return fs::remove(path, ec) && !ec;
}

}  // namespace

Result<std::vector<InstalledItem>> list_mods(std::string instance) {
  return list_installed(instance);
}

Result<> toggle_mod(std::string instance, std::string kind, std::string file) {
  return content::toggle_content(instance, kind, file);
}

Result<> remove_mod(std::string instance, std::string kind, std::string file) {
  auto busy = mc::mark_busy(instance);
  if (!busy) return std::unexpected(busy.error());
  auto path = content::content_file_path(instance, kind, file);
  if (!path) return std::unexpected(path.error());
  if (!delete_content(*path)) return fail("Couldn't remove it. Close Minecraft first if it's running.");
  return change_content_ledger(instance, [&](ContentLedger& ledger) {
    return ledger.erase(ledger_key(file)) > 0;
  });
}

}  // namespace cv::installed
