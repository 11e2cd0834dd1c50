#include "mc/preparation.hpp"

#include <algorithm>
#include <deque>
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
  std::deque<ordered_json> unsent;  // "jobs" events, in the order of their changes
  bool sending = false;             // a thread is sending them
};

ReadyList& ready_list() {
  static ReadyList list;
  return list;
}

// The "jobs" event of id as the list holds it now; under the list's mutex.
void queue_jobs_event(ReadyList& list, std::string_view id) {
  ordered_json jobs = ordered_json::array();
  for (const Mark& mark : list.marks)
    if (mark.id == id) jobs.push_back(mark.job);
  list.unsent.push_back(ordered_json{{"id", std::string(id)}, {"jobs", std::move(jobs)}});
}

// Sends the queued events in the order of their changes, one thread at a
// time and with no lock held while one goes out (a sink may take a mark
// itself): a change made meanwhile leaves its event to the thread sending.
void send_jobs_events(ReadyList& list) {
  std::unique_lock lock(list.mutex);
  if (list.sending) return;
  list.sending = true;
  while (!list.unsent.empty()) {
    ordered_json event = std::move(list.unsent.front());
    list.unsent.pop_front();
    lock.unlock();
    emit("jobs", event);
    lock.lock();
  }
  list.sending = false;
}

}  // namespace

void BusyGuard::release() {
  if (!owns_) return;
  owns_ = false;
  auto& list = ready_list();
  {
    std::lock_guard lock(list.mutex);
    std::erase_if(list.marks, [&](const Mark& mark) { return mark.number == mark_; });
    queue_jobs_event(list, id_);
  }
  send_jobs_events(list);
}

// Content jobs keep each other whole in the content step: each downloads
// under a waiting name of its own, then finishes its files under the ledger's
// lock, where it looks again at what it started from. The game files'
// install writes nothing a content job writes (its profile change goes
// through the record's file lock).
bool jobs_share(JobKind held, JobKind next) {
  if (held == JobKind::alone || next == JobKind::alone) return false;
  return held == JobKind::content || next == JobKind::content;
}

Result<BusyGuard> mark_busy_as(std::string_view id, JobKind kind, std::string_view job) {
  std::uint64_t number = 0;
  auto& list = ready_list();
  {
    std::lock_guard lock(list.mutex);
    for (const Mark& mark : list.marks)
      if (mark.id == id && !jobs_share(mark.kind, kind))
        return fail("This instance is already getting ready.");
    number = list.next_number++;
    list.marks.push_back({std::string(id), kind, number, std::string(job)});
    queue_jobs_event(list, id);
  }
  send_jobs_events(list);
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

std::vector<InstanceJobs> current_jobs() {
  auto& list = ready_list();
  std::lock_guard lock(list.mutex);
  std::vector<InstanceJobs> held;
  for (const Mark& mark : list.marks) {
    auto at = std::ranges::find(held, mark.id, &InstanceJobs::id);
    if (at == held.end()) at = held.insert(held.end(), InstanceJobs{mark.id, {}});
    at->jobs.push_back(mark.job);
  }
  return held;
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
