#include "mc/preparation.hpp"

#include <algorithm>
#include <mutex>

#include "base/events.hpp"
#include "mc/instance_store.hpp"
#include "mc/install_version.hpp"

namespace cv::mc {
namespace {

struct ReadyList {
  std::mutex mutex;
  std::vector<std::string> ids;
};

ReadyList& ready_list() {
  static ReadyList list;
  return list;
}

}  // namespace

void BusyGuard::release() {
  if (!owns_) return;
  owns_ = false;
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  std::erase(list.ids, id_);
}

Result<BusyGuard> mark_busy(std::string_view id) {
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  if (std::ranges::find(list.ids, id) != list.ids.end())
    return fail("This instance is already getting ready.");
  list.ids.emplace_back(id);
  return BusyGuard(std::string(id));
}

bool is_getting_ready(std::string_view id) {
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  return std::ranges::find(list.ids, id) != list.ids.end();
}

std::vector<std::string> getting_ready_ids() {
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  return list.ids;
}

Result<> install_instance_with(std::string_view id, const VersionInstaller& install) {
  auto guard = mark_busy(id);
  if (!guard) return fail(guard.error().message);
  auto instance = load_instance(id);
  if (!instance) return fail(instance.error().message);
  if (!instance->dev.empty())
    return fail("The dev client builds from its own project when you press Play.");
  auto installed = install(*instance);
  emit_progress(id, installed ? kStageReady : kStageStopped, 0, 0);
  guard->release();
  if (!installed) return fail(installed.error().message);
  return {};
}

}  // namespace cv::mc
