/*
 * Thin layer between the command table and the modules that do the work: calls are passed on, and
 * the lists are shaped into ordered JSON, which keeps keys as inserted.
 */
#include "mc/commands.hpp"

#include "mc/install_version.hpp"
#include "mc/instance_lifecycle.hpp"
#include "mc/instance_store.hpp"
#include "mc/loader_versions.hpp"
#include "mc/preparation.hpp"

namespace cv::mc {

Result<LatestVersions> get_versions() { return latest_versions(); }

Result<std::vector<std::string>> get_loader_versions(std::string loader, std::string mc_version) {
  return loader_versions(loader, mc_version);
}

Result<ordered_json> list_instances() {
  ordered_json out = ordered_json::array();
  for (const auto& one : scan_instances()) {
    auto view = instance_to_json(one.instance);
    view["running"] = one.running;
    out.push_back(std::move(view));
  }
  return out;
}

Result<ordered_json> list_jobs() {
  // Starts as an object, so that no jobs gives {} and not null.
  ordered_json out = ordered_json::object();
  for (auto& held : current_jobs()) out[held.id] = std::move(held.jobs);
  return out;
}

Result<> install_instance(std::string id) {
  return install_instance_with(id, [](Instance& instance) -> Result<> {
    // The installed files' details are dropped: the callback reports only success or the error's
    // message.
    auto files = install_version(instance, load_settings());
    if (!files) return fail(files.error().message);
    return {};
  });
}

Result<> delete_instance(std::string id) { return recycle_instance(id); }

}  // namespace cv::mc
