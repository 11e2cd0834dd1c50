#include "mc/preparation.hpp"

#include <algorithm>
#include <mutex>

#include "base/events.hpp"
#include "mc/instance_store.hpp"
#include "mc/install_version.hpp"

namespace cv::mc {
namespace {

struct Mark {
  std::string id;
  JobKind kind;
  std::uint64_t number;
  std::string job;
};

struct ReadyList {
  std::mutex mutex;
  std::vector<Mark> marks;  // in the order they were taken
  std::uint64_t next_number = 0;
};

ReadyList& ready_list() {
  static ReadyList list;
  return list;
}

// Sends the jobs holding id now. Two changes may race to their events, so
// each event is read from the list under one mutex held while it is sent:
// whichever goes last carries the list as the last change left it.
void send_jobs(std::string_view id) {
  static std::mutex in_order;
  std::lock_guard order(in_order);
  ordered_json jobs = ordered_json::array();
  {
    auto& list = ready_list();
    std::lock_guard lock(list.mutex);
    for (const Mark& mark : list.marks)
      if (mark.id == id) jobs.push_back(mark.job);
  }
  emit("jobs", ordered_json{{"id", std::string(id)}, {"jobs", std::move(jobs)}});
}

}  // namespace

void BusyGuard::release() {
  if (!owns_) return;
  owns_ = false;
  {
    auto& list = ready_list();
    std::lock_guard lock(list.mutex);
    std::erase_if(list.marks, [&](const Mark& mark) { return mark.number == mark_; });
  }
  send_jobs(id_);
}

// Content jobs keep each other whole through the download's per-destination
// lock and the ledger's file lock; the game files' install writes nothing a
// content job writes (its profile change goes through the record's file lock).
bool jobs_share(JobKind held, JobKind next) {
  if (held == JobKind::alone || next == JobKind::alone) return false;
  return held == JobKind::content || next == JobKind::content;
}

Result<BusyGuard> mark_busy_as(std::string_view id, JobKind kind, std::string_view job) {
  std::uint64_t number = 0;
  {
    auto& list = ready_list();
    std::lock_guard lock(list.mutex);
    for (const Mark& mark : list.marks)
      if (mark.id == id && !jobs_share(mark.kind, kind))
        return fail("This instance is already getting ready.");
    number = list.next_number++;
    list.marks.push_back({std::string(id), kind, number, std::string(job)});
  }
  send_jobs(id);
  return BusyGuard(std::string(id), number);
}

Result<BusyGuard> mark_busy(std::string_view id, std::string_view job) {
  return mark_busy_as(id, JobKind::alone, job);
}

bool is_getting_ready(std::string_view id) {
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  return std::ranges::any_of(list.marks, [&](const Mark& mark) { return mark.id == id; });
}

std::vector<std::string> getting_ready_ids() {
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  std::vector<std::string> ids;
  for (const Mark& mark : list.marks)
    if (std::ranges::find(ids, mark.id) == ids.end()) ids.push_back(mark.id);
  return ids;
}

Result<> install_instance_with(std::string_view id, const VersionInstaller& install) {
  auto guard = mark_busy_as(id, JobKind::game_files, kJobGameFiles);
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
