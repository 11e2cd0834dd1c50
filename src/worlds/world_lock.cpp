#include "worlds/world_lock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "base/runtime.hpp"

namespace cv::worlds {
namespace {

// What holds one world now.
struct Jobs {
  int backups = 0;  // automatic ones included
  bool automatic = false;
  bool restoring = false;
  int waiting = 0;  // automatic backups waiting for the one there
  bool idle() const { return backups == 0 && !restoring && waiting == 0; }
};

struct Table {
  std::mutex lock;
  std::condition_variable automatic_left;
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

// How often a waiting automatic backup looks whether the runtime is ending.
constexpr std::chrono::milliseconds kStopLook{100};

}  // namespace

Result<WorldHold> hold_world(std::string_view instance, std::string_view world, WorldJob job) {
  std::string key = key_of(instance, world);
  Table& t = table();
  std::unique_lock hold(t.lock);
  if (job == WorldJob::automatic_backup) {
    auto free = [&] {
      auto at = t.jobs.find(key);
      return at == t.jobs.end() || !at->second.automatic;
    };
    if (!free()) {
      ++t.jobs[key].waiting;
      // Woken by the one before leaving; looks at the runtime's end between.
      bool stopped = false;
      while (!stopped && !t.automatic_left.wait_for(hold, kStopLook, free)) stopped = stopping();
      auto at = t.jobs.find(key);
      if (--at->second.waiting == 0 && at->second.idle()) t.jobs.erase(at);
      if (stopped) return fail(std::string(kBeingBackedUp));
    }
  }
  Jobs& jobs = t.jobs[key];
  if (jobs.restoring) return fail(std::string(kBeingRestored));
  if (job == WorldJob::restore) {
    if (jobs.backups > 0) return fail(std::string(kBeingBackedUp));
    jobs.restoring = true;
  } else {
    ++jobs.backups;
    if (job == WorldJob::automatic_backup) jobs.automatic = true;
  }
  return WorldHold(std::move(key), job);
}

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
  if (job_ == WorldJob::automatic_backup) {
    jobs.automatic = false;
    t.automatic_left.notify_all();
  }
  if (jobs.idle()) t.jobs.erase(at);
}

std::size_t automatic_backups_waiting(std::string_view instance, std::string_view world) {
  Table& t = table();
  std::lock_guard hold(t.lock);
  auto at = t.jobs.find(key_of(instance, world));
  return at == t.jobs.end() ? 0 : static_cast<std::size_t>(at->second.waiting);
}

}  // namespace cv::worlds
