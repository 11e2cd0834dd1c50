/*
 * Books jobs on worlds in one process-wide table: hold_world enters a job in the world's row and
 * returns a WorldHold, whose destructor takes the same entry out. The key inside the hold is its
 * way back to the row, so a hold with an empty key releases nothing.
 */
#include "worlds/world_lock.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace cv::worlds {
namespace {

// What holds one world now.
struct Jobs {
  int backups = 0;  // automatic ones included
  bool automatic = false;
  bool restoring = false;
  bool idle() const { return backups == 0 && !restoring; }
};

struct Table {
  std::mutex lock;
  std::map<std::string, Jobs, std::less<>> jobs;
};

Table& table() {
  static Table t;
  return t;
}

std::string key_of(std::string_view instance, std::string_view world) {
  // A NUL is in no checked id, so the pair reads back one way only.
  std::string key(instance);
  key += '\0';
  key += world;
  return key;
}

}  // namespace

Result<WorldHold> hold_world(std::string_view instance, std::string_view world, WorldJob job) {
  std::string key = key_of(instance, world);
  Table& t = table();
  std::lock_guard hold(t.lock);
  // May create the row, but a new row is idle and passes each check below, so a refusal never
  // leaves an empty one behind.
  Jobs& jobs = t.jobs[key];
  if (jobs.restoring) return fail(std::string(kBeingRestored));
  if (job == WorldJob::automatic_backup && jobs.automatic) return fail(std::string(kBeingBackedUp));
  if (job == WorldJob::restore) {
    if (jobs.backups > 0) return fail(std::string(kBeingBackedUp));
    jobs.restoring = true;
  } else {
    // Automatic backups count here too, so a restore has only this number to check.
    ++jobs.backups;
    if (job == WorldJob::automatic_backup) jobs.automatic = true;
  }
  return WorldHold(std::move(key), job);
}

// A plain string move leaves the source unspecified; a key left there would release the world
// twice.
WorldHold::WorldHold(WorldHold&& other) noexcept
    : key_(std::exchange(other.key_, std::string())), job_(other.job_) {}

WorldHold::~WorldHold() {
  if (key_.empty()) return;
  Table& t = table();
  std::lock_guard hold(t.lock);
  auto at = t.jobs.find(key_);
  if (at == t.jobs.end()) return;
  Jobs& jobs = at->second;
  if (job_ == WorldJob::restore) {
    jobs.restoring = false;
  } else {
    --jobs.backups;
  }
  if (job_ == WorldJob::automatic_backup) jobs.automatic = false;
  if (jobs.idle()) t.jobs.erase(at);
}

}  // namespace cv::worlds
