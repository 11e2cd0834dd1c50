/*
 * Runs an install under a busy mark and a note, both held by local objects for the length of the
 * call, and lists the notes that exist at the moment of asking.
 */
#include "mods/commands.hpp"

#include "mc/preparation.hpp"
#include "mods/install.hpp"
#include "mods/installs_under_way.hpp"

namespace cv::mods {
namespace {

// A title wins over the kind, which only chooses the wording when the title is empty; an unknown
// kind reads as a mod.
std::string install_job(const std::string& kind, const std::string& title) {
  if (!title.empty()) return "Installing " + title;
  if (kind == "resourcepack") return "Installing a resource pack";
  if (kind == "shader") return "Installing a shader pack";
  return "Installing a mod";
}

}  // namespace

Result<std::vector<std::string>> install_mod(const std::string& instance, const std::string& source,
                                             const std::string& project, const std::string& kind,
                                             const std::string& title, const std::string& icon,
                                             const std::optional<std::string>& version) {
  // busy holds the mark until the function returns, on failure as well. A refused mark ends the
  // call before a note exists, so list_installs never shows that attempt.
  auto busy = mc::mark_busy_as(instance, mc::JobKind::content, install_job(kind, title));
  if (!busy) return std::unexpected(busy.error());
  // Let go of before the mark, whose "jobs" event tells a page to ask again.
  InstallNote note({instance, source, project});
  return install_project(instance, source, project, kind, title, icon, version);
}

Result<ordered_json> list_installs() {
  ordered_json out = ordered_json::array();
  for (const auto& install : installs_under_way()) out.push_back(record_to_json(install));
  return out;
}

}  // namespace cv::mods
